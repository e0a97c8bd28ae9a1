/*
 * Runs groups of work on up to two threads while the caller gets them back in the order it handed
 * them over. One mutex and one condition variable carry all the signalling: hand() queues a group,
 * runThread() picks it up, workHere() runs it and marks it kDone, and takeDone() pops it from the
 * front of groups_. Because several kinds of waiter share wake_, each change is announced with
 * notify_all and each waiter checks its own condition again.
 */
#include "core/patch/GroupPipeline.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kelmo {

GroupPipeline::GroupPipeline(bool twoAtOnce, std::size_t maxUndelivered,
                             std::function<void()> beforeThreads)
    : twoAtOnce_(twoAtOnce),
      maxUndelivered_(maxUndelivered),
      beforeThreads_(std::move(beforeThreads)) {}

GroupPipeline::~GroupPipeline() {
    {
        // Groups not started are marked kDone first, so that neither the wait below nor a running
        // group's waitForEarlier() hangs on work that will never run. stop_ is set only once every
        // group is done.
        std::unique_lock lock(mutex_);
        for (const std::shared_ptr<Group>& group : toStart_) {
            group->stage_ = kDone;
        }
        toStart_.clear();
        wake_.notify_all();
        wake_.wait(lock, [this] {
            return std::all_of(groups_.begin(), groups_.end(),
                               [](const auto& group) { return group->stage_ == kDone; });
        });
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void GroupPipeline::waitForRoom() {
    std::unique_lock lock(mutex_);
    waitForRoom(lock);
}

void GroupPipeline::waitForRoom(std::unique_lock<std::mutex>& lock) {
    const std::size_t working = twoAtOnce_ ? 2 : 1;
    wake_.wait(lock, [&] {
        const auto undone = std::count_if(groups_.begin(), groups_.end(),
                                          [](const auto& group) { return group->stage_ != kDone; });
        // A front group that is done lets the caller through even at the limit, since only the
        // caller can take it back and waiting here would never end. With a limit of 3, a front
        // still working and two done behind it, the caller waits for the front.
        return static_cast<std::size_t>(undone) < working &&
               (groups_.size() < maxUndelivered_ || groups_.front()->stage_ == kDone);
    });
}

void GroupPipeline::hand(std::shared_ptr<Group> group, bool here) {
    {
        std::unique_lock lock(mutex_);
        waitForRoom(lock);
        for (const std::shared_ptr<Group>& other : groups_) {
            if (other->stage_ != kDone) {
                // waitForRoom() has just left fewer than two groups undone, so the loop finds one
                // or none.
                group->earlier_ = other;  // one at most
            }
        }
        groups_.push_back(group);
    }
    here = here || !twoAtOnce_;
    if (!here && threads_.empty()) {
        if (beforeThreads_) {
            beforeThreads_();
        }
        try {
            for (int i = 0; i < 2; ++i) {
                threads_.emplace_back([this] { runThread(); });
            }
        } catch (const std::system_error&) {
            // No thread to be had (a limit on processes): the groups are worked on here, one
            // at a time.
            here = threads_.empty();
            // Once this is false, later calls go straight to workHere() and no thread is tried
            // again.
            twoAtOnce_ = !threads_.empty();
        }
    }
    if (here) {
        workHere(*group);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        toStart_.push_back(std::move(group));
    }
    wake_.notify_all();
}

void GroupPipeline::workHere(Group& group) {
    try {
        group.work();
    } catch (...) {
        group.escaped_ = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        group.stage_ = kDone;
        // Dropping the link keeps a done group from holding the one before it in memory.
        group.earlier_.reset();
    }
    wake_.notify_all();
}

void GroupPipeline::runThread() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !toStart_.empty(); });
        if (stop_) {
            return;
        }
        const std::shared_ptr<Group> group = std::move(toStart_.front());
        toStart_.pop_front();
        // The work runs unlocked, so the other thread and reach() can take the mutex meanwhile.
        lock.unlock();
        workHere(*group);
        lock.lock();
    }
}

void GroupPipeline::takeDone(bool wait, const std::function<void(Group&)>& take) {
    while (!groups_.empty()) {
        {
            std::unique_lock lock(mutex_);
            if (wait) {
                wake_.wait(lock, [this] { return groups_.front()->stage_ == kDone; });
            } else if (groups_.front()->stage_ != kDone) {
                return;
            }
        }
        const std::shared_ptr<Group> group = std::move(groups_.front());
        groups_.pop_front();
        // escaped_ needs no lock here: it was written before kDone was set under the mutex. The
        // group is already popped, so a later call goes on with the next one.
        if (group->escaped_) {
            std::rethrow_exception(group->escaped_);
        }
        take(*group);
    }
}

void GroupPipeline::reach(Group& group, int stage) {
    {
        const std::lock_guard lock(mutex_);
        // A stage never goes back: reaching 1 after 2 leaves 2.
        group.stage_ = std::max(group.stage_, stage);
    }
    wake_.notify_all();
}

const GroupPipeline::Group* GroupPipeline::waitForEarlier(const Group& group, int stage) {
    const Group* earlier = group.earlier_.get();
    if (earlier != nullptr) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return earlier->stage_ >= stage; });
    }
    return earlier;
}

}  // namespace kelmo
