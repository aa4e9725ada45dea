#pragma once
// Starting the threads a build shares its work among.

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace mendlet::pack {

// Starts up to count threads running body: fewer when the system has no more to give, and then
// the threads started (or the caller, with none) take on the work of those missing.
template <typename Body>
std::vector<std::thread> StartThreads(size_t count, const Body& body) {
    std::vector<std::thread> threads;
    threads.reserve(count);  // no reallocation once a thread runs
    try {
        while (threads.size() < count) threads.emplace_back(body);
    } catch (const std::system_error&) {
    }
    return threads;
}

}  // namespace mendlet::pack
