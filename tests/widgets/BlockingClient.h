#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <future>
#include <utility>

// Runs a blocking client of the instance channel on a thread of its own and serves this
// thread's event loop, where the server lives, until it is done or `limitMs` has passed. A
// client's own timeout ends it; getting the result waits for that in the worst case.
template <typename Client>
auto RunBlockingClient(Client client, int limitMs) {
    auto result = std::async(std::launch::async, std::move(client));
    const QDeadlineTimer limit(limitMs);
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return result.get();
}
