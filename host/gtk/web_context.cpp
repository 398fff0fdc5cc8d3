/*
 * Builds the WebKit context for the web views, with a profile kept in the user's data and cache
 * folders and a handler that serves the program's own scheme from packaged pages. make_web_context
 * makes the profile first, because the context is constructed from it, then registers the scheme
 * and its security traits. Each request on that scheme later runs through serve_own_origin, which
 * ends it with either a response or an error. The page table is borrowed from the configuration,
 * which must outlive the context.
 */
#include "web_context.hpp"

#include <filesystem>

#include "pages.hpp"
#include "startup_trace.hpp"

namespace tarvela::gtk {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    Handle<GError, g_error_free> error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Answers every path of tarvela://localhost with a packaged file, decompressed for this request.
void serve_own_origin(WebKitURISchemeRequest* request, gpointer data) {
    mark_startup("page-request");
    const auto& pages = *static_cast<const PageTable*>(data);
    const auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
    if (!url || url->host != own_host || url->port) {
        finish_with_error(request, "the own origin is " + std::string(own_origin));
        return;
    }
    const PackagedAsset* asset = find_page(pages, webkit_uri_scheme_request_get_path(request));
    // A missing page becomes an error like a failed decompression, so the check below covers both,
    // and past it asset is not null.
    auto bytes = asset != nullptr ? decompress(*asset) : Result<std::string>(Error{"no packaged page"});
    if (!bytes) {
        finish_with_error(request, bytes.error());
        return;
    }
    // The GBytes borrows this string's buffer instead of copying it. The string is deleted with
    // the last reference to the bytes, which the stream may hold after this function has returned.
    auto* owned = new std::string(std::move(bytes.value()));
    Handle<GBytes, g_bytes_unref> body(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, owned));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
    webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    mark_startup("page-served");
}

void mark_web_process_launch(WebKitWebContext*, gpointer) {
    mark_startup("web-process-launch");
}

GObjectPtr<WebKitWebsiteDataManager> make_profile(const HostConfig& config) {
    const auto data = profile_data_folder(config);
    const auto cache = std::filesystem::path(g_get_user_cache_dir()) / config.identifier / "webview";
    GObjectPtr<WebKitWebsiteDataManager> profile(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // Without a cookie store on disk, cookies would last only as long as the process.
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(profile.get()), (data / "cookies.sqlite").c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // Applied before any context uses the profile.
    apply_network_overrides(profile.get());
    return profile;
}

} // namespace

// With a user data folder of /d and the identifier app, this gives /d/app/webview. run_host also
// builds the single-instance name from it, so both must keep using the same path.
std::filesystem::path profile_data_folder(const HostConfig& config) {
    return std::filesystem::path(g_get_user_data_dir()) / config.identifier / "webview";
}

GObjectPtr<WebKitWebContext> make_web_context(const HostConfig& config, const HostOptions& options) {
    const auto profile = make_profile(config);
    mark_startup("profile-ready");
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(profile.get()));
    mark_startup("context-created");
    const std::string scheme(own_scheme);
    // The callback data is a plain gpointer, hence the cast; the handler turns it back into a
    // const table and only reads it.
    webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve_own_origin,
                                           const_cast<PageTable*>(&config.pages), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // Without this the context starts no automation session, and the host's automation-started
    // handler would not run.
    webkit_web_context_set_automation_allowed(context.get(), options.automation);
    // A single page that never navigates by itself gains nothing from back/forward and page caches.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (startup_trace_enabled())
        g_signal_connect(context.get(), "initialize-web-extensions", G_CALLBACK(mark_web_process_launch),
                         nullptr);
    return context;
}

} // namespace tarvela::gtk
