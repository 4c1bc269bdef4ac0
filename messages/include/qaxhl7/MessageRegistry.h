// Every message class that a trigger event gives, in one list that the reader's
// dispatch, the fuzz target, the tests and the command all read. A new message
// class is its declaration (in the Messages_ header of its family) and one line
// below.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <qaxhl7/Message.h>
#include <qaxhl7/MessageLines.h>
#include <qaxhl7/Messages_Admin.h>
#include <qaxhl7/Messages_Scheduling.h>
#include <qaxhl7/Registry.h>

namespace qax {

// One message class and the trigger event code (MSH-9.2) that gives it; its
// name is the class's own (T::Name, "TMessage_A01_QAX").
template <class T>
struct MessageClass {
    using Type = T;
    std::string_view Trigger;
    static constexpr std::string_view ClassName = T::Name;
};

// S14, S15 and S17 read with the reader they inherit from S12.
inline constexpr std::tuple kMessageClasses{
    MessageClass<TMessage_A01_QAX>{"A01"}, MessageClass<TMessage_A02_QAX>{"A02"},
    MessageClass<TMessage_A03_QAX>{"A03"}, MessageClass<TMessage_A04_QAX>{"A04"},
    MessageClass<TMessage_A05_QAX>{"A05"}, MessageClass<TMessage_A08_QAX>{"A08"},
    MessageClass<TMessage_A12_QAX>{"A12"}, MessageClass<TMessage_A13_QAX>{"A13"},
    MessageClass<TMessage_A21_QAX>{"A21"}, MessageClass<TMessage_A22_QAX>{"A22"},
    MessageClass<TMessage_A23_QAX>{"A23"}, MessageClass<TMessage_A28_QAX>{"A28"},
    MessageClass<TMessage_A29_QAX>{"A29"}, MessageClass<TMessage_A30_QAX>{"A30"},
    MessageClass<TMessage_A31_QAX>{"A31"}, MessageClass<TMessage_A38_QAX>{"A38"},
    MessageClass<TMessage_A45_QAX>{"A45"}, MessageClass<TMessage_A47_QAX>{"A47"},
    MessageClass<TMessage_A48_QAX>{"A48"}, MessageClass<TMessage_S12_QAX>{"S12"},
    MessageClass<TMessage_S14_QAX>{"S14"}, MessageClass<TMessage_S15_QAX>{"S15"},
    MessageClass<TMessage_S17_QAX>{"S17"}, MessageClass<TMessage_ZAI_QAX>{"ZAI"},
};

// The message classes alone, in the list's order.
using MessageTypes = RowTypes<decltype(kMessageClasses)>::type;

// One row of the dispatch table, made from the list: a trigger event code, the
// name of the class it gives, a factory and that class's reader of a message's
// lines (its LireMessage), with the same reader taking observations read
// already (its ReadLines) and lines held in one buffer (its ReadLineViews).
struct MessageClassEntry {
    std::string_view Trigger;
    std::string_view ClassName;
    std::unique_ptr<TMessage> (*Create)();
    void (*Read)(TMessage& message, const std::vector<std::string>& lines);
    void (*ReadLines)(TMessage& message, std::span<const std::string> lines,
                      ObservationsRead* observations);
    void (*ReadViews)(TMessage& message, const MessageLines& lines);
};

// The dispatch table, one row per trigger event code of the profile, in the
// list's order.
std::span<const MessageClassEntry> MessageClasses() noexcept;
// The row of a trigger event code, compared exactly (letter case counts);
// nullptr when the code has none.
const MessageClassEntry* FindMessageClass(std::string_view trigger) noexcept;

}  // namespace qax
