#include <unistd.h>

#include <memory>

#include <qaxhl7/Errors.h>
#include <qaxhl7/MessageRegistry.h>
#include "Commands.h"

namespace qax::cli {

std::string_view MessageClassName(std::string_view trigger) {
    const MessageClassEntry* row = FindMessageClass(trigger);
    return row == nullptr ? TMessage().ClassName() : row->ClassName;
}

std::unique_ptr<TMessage> ReadTypedMessage(const std::vector<std::string>& lines,
                                           std::string& error) {
    error.clear();
    auto message = std::make_unique<TMessage>();
    try {
        message->Header.LireSegment(lines.front());
        if (const MessageClassEntry* row =
                FindMessageClass(message->Header.Message_Type.Trigger_Event.Bytes())) {
            message = row->Create();
            row->Read(*message, lines);
        }
    } catch (const EConvertError& e) {
        error = e.what();
    }
    return message;
}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace qax::cli
