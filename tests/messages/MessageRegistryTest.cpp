// The list of message classes against the classes and the dispatch table: what
// a class writes, the reader's dispatch gives back to the same class.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

#include <qaxhl7/MessageRegistry.h>

namespace qax {
namespace {

TEST(MessageRegistry, EveryClassWritesTheTriggerThatDispatchesToIt) {
    std::set<std::string_view> triggers;
    for (const MessageClassEntry& row : MessageClasses()) {
        SCOPED_TRACE(row.ClassName);
        EXPECT_TRUE(triggers.insert(row.Trigger).second) << "trigger listed twice";
        const std::unique_ptr<TMessage> message = row.Create();
        EXPECT_EQ(message->ClassName(), row.ClassName);
        // The header of a new message names its own trigger, and reading its
        // written lines into a fresh object of the row gives the same lines.
        const std::vector<std::string> lines = message->GetLigne();
        TMessage header_only;
        header_only.Header.LireSegment(lines.front());
        EXPECT_EQ(FindMessageClass(header_only.Header.Message_Type.Trigger_Event.Bytes()), &row);
        const std::unique_ptr<TMessage> read = row.Create();
        row.Read(*read, lines);
        EXPECT_EQ(read->GetLigne(), lines);
    }
    EXPECT_EQ(triggers.size(), MessageTypes::size);
}

}  // namespace
}  // namespace qax
