#pragma once

#include <string>

namespace pyxemu {

/// A fault a sensor puts into one scan reply, as a worn cable, a noisy hub or a
/// firmware bug would. Each kind damages the reply in one way only; every other
/// part of it stays intact (checksums included, unless the kind is about them).
enum class Damage {
    None,
    ChecksumFirst,   ///< a wrong checksum on the first data line
    ChecksumMiddle,  ///< ... on a data line in the middle
    ChecksumLast,    ///< ... on the last data line
    EchoRange,       ///< the echo names another range (first step 0, or 1 when it is 0)
    EchoCluster,     ///< the echo names cluster 02 (03 when it is 02)
    EchoCommand,     ///< the echo names another command of the same length (GD/GS, MD/ME)
    EchoOverlong,    ///< the echo carries one character more
    StatusLetters,   ///< the status "0X", with a right checksum
    Alphabet,        ///< a NUL among the values of the middle data line, with a right checksum
    ValueShort,      ///< one value less than the request asks for
    ValuesHalf,      ///< half the values
    ValueExtra,      ///< one value more
    CutOff,          ///< no empty line at the end, and 300 ms of silence after it
};

/// What the sensor damaged, counted per scan reply: by kind (indexed by
/// Damage, None unused), and the replies that got a wrong checksum from the
/// checksum error rate. Added over every start of an emulator.
struct DamageCounts {
    static constexpr int kKinds = static_cast<int>(Damage::CutOff) + 1;
    int by_kind[kKinds] = {};
    int checksum_error_replies = 0;
    /// Every damaged scan reply; one with both a kind and a checksum error
    /// counts once.
    int replies = 0;

    int of(Damage kind) const { return by_kind[static_cast<int>(kind)]; }
    void add(const DamageCounts& other);
    /// "checksum-middle 3, cut-off 1, checksum errors 2"; empty when nothing
    /// was damaged.
    std::string text() const;
};

/// The kind's name on the command line ("checksum-first", ...); "none" for None.
const char* damageName(Damage kind);
/// The kind of that name; false for an unknown name.
bool parseDamage(const std::string& name, Damage& kind);
/// Every name but "none", separated by ", ".
std::string damageNames();

}  // namespace pyxemu
