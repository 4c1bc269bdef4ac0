/*
 * Opens and owns one NATS client connection. The constructor splits the server list into URLs,
 * puts them on an options object with the timeouts, reconnect and ping settings, and connects; a
 * step that fails raises ENatsError. After that the client reconnects on its own threads, and the
 * other methods ask it for its present state. Handle lends out the raw connection, which must not
 * be used once this object is gone.
 */
#include <qaxhl7/NatsConnection.h>

#include <vector>

#include "NatsCall.h"

namespace qax {

using nats_detail::Check;

namespace {

// The server URLs of a comma-separated list; a bare "host:port" gets "nats://".
std::vector<std::string> ServerUrls(const std::string& servers) {
    std::vector<std::string> urls;
    std::size_t start = 0;
    // The `<=` also visits the empty piece after a final comma or in an empty list, so "a:4222,"
    // raises instead of passing.
    while (start <= servers.size()) {
        std::size_t end = servers.find(',', start);
        if (end == std::string::npos) end = servers.size();
        std::string url = servers.substr(start, end - start);
        if (url.empty())
            throw ENatsError("empty server in the NATS server list \"" + servers + "\"");
        if (url.find("://") == std::string::npos) url = "nats://" + url;
        urls.push_back(url);
        start = end + 1;
    }
    return urls;
}

struct OptionsDeleter {
    void operator()(natsOptions* options) const { natsOptions_Destroy(options); }
};

}  // namespace

struct NatsConnection::Impl {
    natsConnection* connection = nullptr;
};

NatsConnection::NatsConnection(const Settings& settings) : impl_(std::make_unique<Impl>()) {
    const std::vector<std::string> urls = ServerUrls(settings.Servers);
    std::vector<const char*> url_texts;
    // These pointers lead into the strings of `urls`, which must not change while they are in use.
    for (const std::string& url : urls) url_texts.push_back(url.c_str());

    natsOptions* raw = nullptr;
    Check(natsOptions_Create(&raw), "NATS options");
    std::unique_ptr<natsOptions, OptionsDeleter> options(raw);
    Check(natsOptions_SetServers(raw, url_texts.data(), static_cast<int>(url_texts.size())),
          "NATS servers \"" + settings.Servers + "\"");
    Check(natsOptions_SetName(raw, settings.Name.c_str()), "NATS connection name");
    Check(natsOptions_SetTimeout(raw, settings.ConnectTimeout.count()), "NATS connect timeout");
    Check(natsOptions_SetAllowReconnect(raw, true), "NATS reconnect");
    Check(natsOptions_SetMaxReconnect(raw, -1), "NATS reconnect attempts");
    Check(natsOptions_SetReconnectWait(raw, settings.ReconnectWait.count()), "NATS reconnect wait");
    // A server that stops answering without closing the connection is noticed
    // within a few seconds, not the client's default of minutes.
    Check(natsOptions_SetPingInterval(raw, 2000), "NATS ping interval");
    // With pings at 2 s and 4 s unanswered, the connection counts as lost at about 6 s.
    Check(natsOptions_SetMaxPingsOut(raw, 2), "NATS pings out");
    // Each publish goes out at once: a receiver's sender waits for its answer.
    Check(natsOptions_SetSendAsap(raw, true), "NATS send at once");
    Check(natsConnection_Connect(&impl_->connection, raw),
          "cannot connect to NATS at " + settings.Servers);
}

NatsConnection::~NatsConnection() {
    if (impl_->connection != nullptr) {
        natsConnection_Close(impl_->connection);
        natsConnection_Destroy(impl_->connection);
    }
}

// Also false while the client is reconnecting, which lets a publish fail at once instead of
// waiting in the client's buffer.
bool NatsConnection::Connected() const {
    return natsConnection_Status(impl_->connection) == NATS_CONN_STATUS_CONNECTED;
}

std::string NatsConnection::ConnectedUrl() const {
    // A URL too long for this buffer makes the call fail, and the result is then "" as well.
    char url[256] = {};
    if (natsConnection_GetConnectedUrl(impl_->connection, url, sizeof url) != NATS_OK) return "";
    return url;
}

void* NatsConnection::Handle() const noexcept {
    return impl_->connection;
}

}  // namespace qax
