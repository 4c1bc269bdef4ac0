// The NATS JetStream side of the transport commands: `listen --to`, a receiver
// whose store is a JetStream stream, and `send --from`, a sender whose queue is
// one. Without the NATS component the options stay, and using them is an error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <qaxhl7/MessageStore.h>
#include <qaxhl7/Transport.h>
#include "Commands.h"

namespace qax::cli {

struct NatsStoreOptions {
    std::string to;  // the servers; "" : the receiver keeps messages in a folder
    std::string stream;
    std::string subject;  // "" : the default template
    bool create_stream = false;
    int replicas = 1;
};
// --to, --stream, --subject, --create-stream, --replicas.
void AddNatsStoreOptions(CLI::App& command, NatsStoreOptions& options);
// The receiver's store the options name. Raises when it cannot be reached or used.
std::unique_ptr<MessageStore> NatsStoreOf(const NatsStoreOptions& options);

struct NatsQueueOptions {
    std::string from;  // the servers; "" : send reads files
    std::string stream;
    std::string consumer;
    std::string filter;
    std::string rejected;
    std::string order_by = "PID-3.1";
    int max_deliver = -1;
    int connections = 1;
    bool drain = false;
};
// --from, --stream, --consumer, --filter, --rejected, --max-deliver, --connections,
// --order-by, --drain; makes the command's FILE optional.
void AddNatsQueueOptions(CLI::App& command, NatsQueueOptions& options);
// Whether a send delivers from the queue rather than from `files`; a usage error
// (CLI::ValidationError) when it is given both or neither.
bool SendsFromQueue(const std::vector<std::string>& files, const NatsQueueOptions& options);
// Delivers the queue's messages to the engine `client` names, one connection per
// worker, until SIGINT or SIGTERM (or, with --drain, until none is left); prints
// the totals on stderr. Returns the exit status.
int SendFromQueue(const NatsQueueOptions& options, const TTcpClient& client);

}  // namespace qax::cli
