#pragma once

#include "auth_handler.hpp"
#include "config.hpp"
#include "rest_handler.hpp"
#include "static_page.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarvela {

// The HTTP side: routes /rest/v1 and /auth/v1 to their handlers, checks the publishable key,
// and adds the CORS headers the browser needs on every answer. With the guarded server
// beneath it, the only code that touches cpp-httplib.
class HttpServer {
  public:
    HttpServer(const ServerConfig& config, RestHandler& rest, AuthHandler& auth);
    ~HttpServer();

    // Also serves the built web page at "/" and its files at their paths.
    void serve_page(const std::shared_ptr<const StaticPage>& page);

    // Binds and serves until stop(); `ready` is called once the port is bound.
    bool listen(const std::function<void()>& ready = {});
    void stop();

    // Requests whose head `takes` go, with their socket, to `handover` instead of being answered.
    void hand_over(std::function<bool(std::string_view head)> takes,
                   std::function<void(int fd, std::string received)> handover);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tarvela
