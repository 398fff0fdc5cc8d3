#pragma once

#include <chrono>
#include <cstddef>

namespace tarvela {

// How long and how much one connection may take of the server.
struct ConnectionLimits {
    // From the first byte of a request to the last byte of its body.
    std::chrono::milliseconds request_time{10'000};
    // A request being sent, or an answer being taken, slower than this on average after the grace
    // time has its connection closed.
    std::size_t min_bytes_per_second = 512;
    std::chrono::milliseconds rate_grace{2'000};
    // Before the first request and between requests on a kept-alive connection.
    std::chrono::milliseconds idle_time{5'000};
    // Writing one answer, for a client that reads slowly.
    std::chrono::milliseconds answer_time{30'000};
    std::size_t requests_per_connection = 1000;
    std::size_t head_bytes = std::size_t{16} * 1024;
    // Connections held at once; past it the one idle the longest is closed.
    std::size_t connections = 1000;
    std::size_t workers = 32;
    // Request bodies held in memory at once, over all connections; past it a request is told to
    // come back later.
    std::size_t buffered_bytes = std::size_t{256} * 1024 * 1024;
    int backlog = 1024;
};

} // namespace tarvela
