// The text of a message as a viewer window shows it: read from its file and
// decoded, and, while the window shows it de-identified, rewritten by the
// default de-identification rules under a key made for the window's session
// (the file is never written). Shared by the window's thread and its workers.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <qaxhl7/Charset.h>
#include <qaxhl7/Deidentify.h>

namespace qax::viewer {

class Deidentification {
public:
    // The default rules, a random key, UTF-8 text.
    Deidentification();

    // The message with its identifying values replaced; one value gets one
    // surrogate wherever it stands, in every file the window shows. Throws
    // what Deidentifier::Rewrite throws.
    std::string Rewrite(std::string_view message);

private:
    std::mutex mutex_;
    Deidentifier deidentifier_;
};

// A message's text as read (MessageFile::ReadMessage) as the window shows it:
// through `deidentification` when given, else as it is. Throws what
// Deidentification::Rewrite throws.
std::string ShownText(std::string text, Deidentification* deidentification);

}  // namespace qax::viewer
