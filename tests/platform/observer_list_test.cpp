/*
 * Checks that observers are called in the order they were added, and that one may remove itself
 * during a call without the later ones missing that round.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/observer_list.h"

using orvel::platform::ObserverList;

TEST(ObserverList, CallsObserversInOrderWithoutHoldingTheLock) {
    ObserverList<const std::string&> list;
    std::vector<std::string> heard;
    int second = 0;
    list.add([&](const std::string& key) { heard.push_back("1:" + key); });
    // The id is captured by reference because add returns it only after the lambda is made.
    second = list.add([&](const std::string& key) {
        heard.push_back("2:" + key);
        list.remove(second); // removing from inside a call must not deadlock
    });
    list.add([&](const std::string& key) { heard.push_back("3:" + key); });
    list.notify("a");
    list.notify("b");
    EXPECT_EQ(heard, (std::vector<std::string>{"1:a", "2:a", "3:a", "1:b", "3:b"}));
}
