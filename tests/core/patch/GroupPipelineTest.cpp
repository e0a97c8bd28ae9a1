#include "core/patch/GroupPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using kelmo::GroupPipeline;

struct Step final : GroupPipeline::Group {
    int id = 0;
    std::function<void(Step&)> body;
    void work() override { body(*this); }
};

// Groups that end out of order come back in the order they were handed over, two at most
// are worked on at once, each may wait for the one before it to reach a stage, and the last
// one (or every one, with room for one group only) is worked on by the caller's thread.
TEST(GroupPipelineTest, GroupsComeBackInOrderAndWaitForTheOneBefore) {
    for (const bool twoAtOnce : {true, false}) {
        SCOPED_TRACE(twoAtOnce ? "two at once" : "one at a time");
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> working{0};
        std::atomic<int> most{0};
        std::mutex mutex;
        std::vector<int> staged;  // in the order the groups reached stage 1
        std::vector<int> taken;
        // A byte each: std::vector<bool> packs neighbours into one word that threads would share.
        std::vector<char> onCaller(20, 0);
        bool threadsStarted = false;
        {
            GroupPipeline pipeline(twoAtOnce, 6, [&] { threadsStarted = true; });
            const auto take = [&](GroupPipeline::Group& group) {
                taken.push_back(static_cast<Step&>(group).id);
            };
            for (int i = 0; i < 20; ++i) {
                auto step = std::make_shared<Step>();
                step->id = i;
                step->body = [&](Step& self) {
                    const int now = ++working;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    onCaller[static_cast<std::size_t>(self.id)] =
                        std::this_thread::get_id() == caller ? 1 : 0;
                    pipeline.waitForEarlier(self, 1);
                    {
                        const std::lock_guard lock(mutex);
                        staged.push_back(self.id);
                    }
                    pipeline.reach(self, 1);
                    // The later of two groups often ends first.
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(self.id % 2 == 0 ? 3 : 0));
                    --working;
                };
                pipeline.hand(step, i == 19);
                pipeline.takeDone(false, take);
            }
            pipeline.takeDone(true, take);
        }
        std::vector<int> inOrder(20);
        for (int i = 0; i < 20; ++i) {
            inOrder[static_cast<std::size_t>(i)] = i;
        }
        EXPECT_EQ(taken, inOrder);
        EXPECT_EQ(staged, inOrder);
        EXPECT_LE(most.load(), twoAtOnce ? 2 : 1);
        EXPECT_EQ(threadsStarted, twoAtOnce);
        EXPECT_EQ(onCaller[19], 1);
        EXPECT_EQ(std::count(onCaller.begin(), onCaller.end(), 1), twoAtOnce ? 1 : 20);
    }
}

// What a group's work throws comes back to the caller in the group's turn, after the groups
// before it, and the pipeline still ends cleanly with the group after it (run or dropped).
TEST(GroupPipelineTest, WhatAGroupThrowsComesBackInItsTurn) {
    std::vector<int> taken;
    std::atomic<int> ran{0};
    bool thrown = false;
    {
        GroupPipeline pipeline(true, 6, {});
        for (int i = 0; i < 3; ++i) {
            auto step = std::make_shared<Step>();
            step->id = i;
            step->body = [&](Step& self) {
                ++ran;
                if (self.id == 1) {
                    throw std::runtime_error("group 1");
                }
            };
            pipeline.hand(step, false);
        }
        try {
            pipeline.takeDone(true, [&](GroupPipeline::Group& group) {
                taken.push_back(static_cast<Step&>(group).id);
            });
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "group 1";
        }
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(taken, std::vector<int>{0});
    EXPECT_GE(ran.load(), 2);
}

}  // namespace
