/*
 * Translates damage kinds to and from their command-line names and keeps the damage tallies. Both
 * directions of the translation and both lists of names walk one table, so its order is also the
 * order of the words in text() and damageNames().
 */
#include "Damage.h"

namespace pyxemu {

namespace {
struct Named {
    Damage kind;
    const char* name;
};
// A kind without a row here would still be counted, but text() and damageNames() would leave it
// out and damageName() would call it "none".
const Named names[] = {
    {Damage::None, "none"},
    {Damage::ChecksumFirst, "checksum-first"},
    {Damage::ChecksumMiddle, "checksum-middle"},
    {Damage::ChecksumLast, "checksum-last"},
    {Damage::EchoRange, "echo-range"},
    {Damage::EchoCluster, "echo-cluster"},
    {Damage::EchoCommand, "echo-command"},
    {Damage::EchoOverlong, "echo-overlong"},
    {Damage::StatusLetters, "status-letters"},
    {Damage::Alphabet, "alphabet"},
    {Damage::ValueShort, "value-short"},
    {Damage::ValuesHalf, "values-half"},
    {Damage::ValueExtra, "value-extra"},
    {Damage::CutOff, "cut-off"},
};
}  // namespace

void DamageCounts::add(const DamageCounts& other) {
    for (int i = 0; i < kKinds; ++i) {
        by_kind[i] += other.by_kind[i];
    }
    checksum_error_replies += other.checksum_error_replies;
    replies += other.replies;
}

std::string DamageCounts::text() const {
    std::string all;
    for (const Named& n : names) {
        // None has a row so that it can be parsed and named, but it is no damage and is kept out
        // of the tally.
        if (n.kind != Damage::None && of(n.kind) > 0) {
            all +=
                (all.empty() ? "" : ", ") + std::string(n.name) + " " + std::to_string(of(n.kind));
        }
    }
    if (checksum_error_replies > 0) {
        all += (all.empty() ? "" : ", ") + std::string("checksum errors ") +
               std::to_string(checksum_error_replies);
    }
    return all;
}

const char* damageName(Damage kind) {
    for (const Named& n : names) {
        if (n.kind == kind) {
            return n.name;
        }
    }
    return "none";
}

// An unknown name leaves kind as it was; "none" is a known name and gives Damage::None.
bool parseDamage(const std::string& name, Damage& kind) {
    for (const Named& n : names) {
        if (name == n.name) {
            kind = n.kind;
            return true;
        }
    }
    return false;
}

std::string damageNames() {
    std::string all;
    for (const Named& n : names) {
        if (n.kind != Damage::None) {
            all += (all.empty() ? "" : ", ") + std::string(n.name);
        }
    }
    return all;
}

}  // namespace pyxemu
