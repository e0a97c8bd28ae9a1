#pragma once

#include <climits>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelmo {

// Works on the groups of a batch in the order they are handed over: each on a thread of its
// own from its start to its end, two at most at once, and hands them back done, in that
// order, on the caller's thread, with whatever their work threw. A file's system calls then
// stay on one processor, where handing an open file from a reading thread to a writing one
// costs more than the work it spreads. A group's work may wait for the group handed over just
// before it (while that one is still being worked on) to reach a stage of its own work:
// stages are the caller's numbers, growing as the work goes. It knows nothing else of what a
// group holds or does.
class GroupPipeline {
public:
    // What a group reaches when its work is over, thrown or not.
    static constexpr int kDone = INT_MAX;

    class Group {
    public:
        virtual ~Group() = default;
        // The group's work, on whichever thread; it may throw.
        virtual void work() = 0;

    private:
        friend class GroupPipeline;
        int stage_ = 0;  // under the pipeline's mutex
        std::exception_ptr escaped_;
        std::shared_ptr<Group> earlier_;  // while its work runs
    };

    // With `twoAtOnce` false (room for one group's files only), every group is worked on by
    // the caller's thread, one at a time. `maxUndelivered`: groups done that may wait behind
    // an older one still being worked on. `beforeThreads` runs once, on the caller's thread,
    // before the first thread starts.
    GroupPipeline(bool twoAtOnce, std::size_t maxUndelivered, std::function<void()> beforeThreads);
    // Waits for the groups being worked on (an exception on its way); the work of the groups
    // not started yet never runs.
    ~GroupPipeline();
    GroupPipeline(const GroupPipeline&) = delete;
    GroupPipeline& operator=(const GroupPipeline&) = delete;

    // Waits until a group can be handed over: fewer than two groups (one, without two at once)
    // are being worked on, and the groups done and not taken back leave room.
    void waitForRoom();
    // Hands `group` over, once fewer than two groups (one, without two at once) are being
    // worked on and the groups done and not taken back leave room. It is worked on by a thread
    // of the pipeline or, with `here` or when no thread can be had, by the caller's thread
    // before this returns.
    void hand(std::shared_ptr<Group> group, bool here);
    // Hands the groups done back to `take`, oldest first: up to the first not done or, with
    // `wait`, every one, waiting for each. What a group's work threw is thrown here, in its
    // turn, instead of handing it back.
    void takeDone(bool wait, const std::function<void(Group&)>& take);

    // From a group's work: `group` has reached `stage`.
    void reach(Group& group, int stage);
    // From a group's work: waits until the group handed over just before `group` has reached
    // `stage` (kDone: its work is over), if that one was still being worked on when `group`
    // was handed over. Returns it, to be read as it is at that stage, or nullptr.
    const Group* waitForEarlier(const Group& group, int stage);

private:
    void waitForRoom(std::unique_lock<std::mutex>& lock);
    void runThread();
    void workHere(Group& group);

    bool twoAtOnce_;
    std::size_t maxUndelivered_;
    std::function<void()> beforeThreads_;
    // The groups handed over and not taken back, oldest first. Only the caller's thread adds
    // or removes them; their stages are under mutex_.
    std::deque<std::shared_ptr<Group>> groups_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a group handed over, at a new stage or done, or stop_
    std::deque<std::shared_ptr<Group>> toStart_;  // under mutex_
    bool stop_ = false;                           // under mutex_
    std::vector<std::thread> threads_;            // started with the first group handed over
};

}  // namespace kelmo
