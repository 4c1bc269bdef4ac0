#include <unistd.h>

#include <memory>

#include <qaxhl7/GroupMessage.h>
#include "Commands.h"

namespace qax::cli {

std::string_view MessageClassName(std::string_view trigger) {
    const MessageClassEntry* row = FindMessageClass(trigger);
    if (row == nullptr) return TMessage().ClassName();
    // Class names are static texts of the classes: they outlive the object.
    return row->Create()->ClassName();
}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace qax::cli
