// ROS 2 topic names as DDS names, and the domain from ROS_DOMAIN_ID.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ros2/Ros2Domain.h"
#include "ros2/Ros2Topic.h"

namespace {

using vlo::Ros2Domain;
using vlo::Ros2Topic;

// A name without a leading slash maps as if it had one, so "scan" and "/scan" both become
// "rt/scan". A digit may stand inside a part ("b2") but not at its start ("2b"), and an empty part
// is refused wherever it falls.
TEST(Ros2Topic, NamesOnDds) {
    struct Case {
        const char* ros;
        const char* dds;  // null: refused
    } const cases[] = {
        {"/scan", "rt/scan"},
        {"scan", "rt/scan"},
        {"/robot1/front_scan", "rt/robot1/front_scan"},
        {"/_a/b2", "rt/_a/b2"},
        {"", nullptr},
        {"/", nullptr},
        {"/scan/", nullptr},
        {"//scan", nullptr},
        {"/a//b", nullptr},
        {"/1scan", nullptr},
        {"/a/2b", nullptr},
        {"/sc an", nullptr},
        {"~/scan", nullptr},
        {"/{node}/scan", nullptr},
        {"/sc-an", nullptr},
    };
    for (const Case& c : cases) {
        std::string dds;
        std::string why;
        const bool ok = Ros2Topic::toDds(c.ros, dds, &why);
        EXPECT_EQ(ok, c.dds != nullptr) << "'" << c.ros << "': " << why;
        if (ok && c.dds) {
            EXPECT_EQ(dds, c.dds);
        } else {
            EXPECT_NE(why.find("no ROS 2 topic name"), std::string::npos) << why;
        }
    }
    // One slash and 250 letters: the characters are all legal, so the length alone gets this name
    // refused.
    std::string long_name;
    EXPECT_FALSE(Ros2Topic::toDds("/" + std::string(250, 'a'), long_name, nullptr));

    std::string ros;
    EXPECT_TRUE(Ros2Topic::fromDds("rt/a/b", ros));
    EXPECT_EQ(ros, "/a/b");
    // The way back needs the "rt/" prefix and something after it: one name here has another
    // prefix, one has none, and the last leaves an empty topic.
    EXPECT_FALSE(Ros2Topic::fromDds("rq/add_two_intsRequest", ros));
    EXPECT_FALSE(Ros2Topic::fromDds("DCPSParticipant", ros));
    EXPECT_FALSE(Ros2Topic::fromDds("rt/", ros));
}

TEST(Ros2Domain, FromRosDomainId) {
    struct Case {
        const char* env;  // null: unset
        int want;         // -1: refused
    } const cases[] = {
        {nullptr, 0},
        {"", 0},
        {"0", 0},
        {"42", 42},
        {"232", 232},
        {"233", -1},
        {"-1", -1},
        {"4x", -1},
        {" 4", -1},
        {"1e3", -1},
        {"99999999999999999999", -1},
    };
    // setenv() may invalidate the pointer from getenv(), so the text is copied first. After the
    // loop the pointer serves just to tell set from unset.
    const char* saved = std::getenv("ROS_DOMAIN_ID");
    const std::string kept = saved ? saved : "";
    for (const Case& c : cases) {
        if (c.env) {
            setenv("ROS_DOMAIN_ID", c.env, 1);
        } else {
            unsetenv("ROS_DOMAIN_ID");
        }
        // No row expects -7, so an id that resolve() left unwritten can't pass for a result.
        int id = -7;
        std::string why;
        // The -1 stands for "no explicit domain" and sends resolve() to the environment.
        const bool ok = Ros2Domain::resolve(-1, id, &why);
        EXPECT_EQ(ok, c.want >= 0) << (c.env ? c.env : "(unset)") << ": " << why;
        if (ok) {
            EXPECT_EQ(id, c.want);
        } else {
            EXPECT_NE(why.find("ROS_DOMAIN_ID"), std::string::npos) << why;
        }
    }
    // An explicit domain wins over the environment, and is checked too.
    setenv("ROS_DOMAIN_ID", "junk", 1);
    int id = 0;
    // "junk" would be refused if it were read, so getting 7 shows that the variable was not
    // consulted.
    EXPECT_TRUE(Ros2Domain::resolve(7, id, nullptr));
    EXPECT_EQ(id, 7);
    EXPECT_FALSE(Ros2Domain::resolve(233, id, nullptr));
    // A variable that was unset goes back to unset, not to an empty string.
    if (saved) {
        setenv("ROS_DOMAIN_ID", kept.c_str(), 1);
    } else {
        unsetenv("ROS_DOMAIN_ID");
    }
}

}  // namespace
