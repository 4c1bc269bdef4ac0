#include <unistd.h>

#include <qaxhl7/MessageRegistry.h>
#include "Commands.h"

namespace qax::cli {

std::string_view MessageClassName(std::string_view trigger) {
    const MessageClassEntry* row = FindMessageClass(trigger);
    return row == nullptr ? TMessage().ClassName() : row->ClassName;
}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace qax::cli
