// TMessage, the base of every message, and the machinery that gives a message
// class both its generation and its reading from one ordered declaration:
//
//     template <class V> void Segments(V&& v) {
//         v("MSH", Header); v("EVN", Event); v("PID", Patient);
//         v("NK1", Associe.Ass);  // a List: one entry per line, added with Add()
//         v("PV2", Visit2);       // std::unique_ptr: optional
//     }
//
// The order of the declaration is the order of generation; reading routes a line
// to the first entry of its segment name. What a member is follows from its type:
// a segment object is always carried; a std::unique_ptr to a segment is optional
// (absent until read or supplied); Optional(...) is an optional segment built
// with constructor arguments; a List of segments is a repeating group; a member
// with AppendLines and ReadLine routes its lines itself; ReadOnly(member) is
// read but never generated.
#pragma once

#include <concepts>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <qaxhl7/Declaration.h>
#include <qaxhl7/Segment_MSH.h>

namespace qax {

class TKeyedList;
class TSegment_OBX;

class TMessage {
public:
    TMessage();
    virtual ~TMessage();
    TMessage(const TMessage&) = delete;
    TMessage& operator=(const TMessage&) = delete;

    TSegment_MSH Header;

    // Rebuilds Ligne from the message's segments. A bare TMessage has none and
    // raises EAbstractError.
    virtual void GenererMessage();
    // Runs GenererMessage and returns the message's own Ligne.
    virtual std::vector<std::string>& GetLigne();
    // Same as GetLigne.
    std::vector<std::string>& ExtraireMessage();
    // The name of the message's class: "TMessage" for a bare one.
    virtual std::string_view ClassName() const;

    // Writes the message's lines, each followed by CR LF, in Windows-1252, to a
    // new file `Path`/MSH-10.`Extention`, the name made safe (MessageFiles.h);
    // when that name is taken, MSH-10_1.`Extention`, ...: no file is replaced.
    // Returns the name written (no folder), or "" on failure; raises nothing.
    std::string CreerFichier(const std::string& Path, const std::string& Extention);

    // Sends the message to the interface engine through DMHL7's client: waits its
    // SendDelay, sends each line (CR LF in it turned to ';') followed by CR, reads
    // the reply and closes. An empty reply gives "". Otherwise the reply is read
    // as an acknowledgment and a copy kept with its CreerFichier(Path,
    // Extention); "AA" and "CA" give the reply's text, any other code the
    // negative text with MSA-2 and MSA-3. A failure (no connection, a connection
    // already open, a connection closed before the reply's end, a reply over the
    // limit, a reply that does not parse) gives the error's text. Raises nothing.
    std::string EnvoiHL7(const std::string& Path, const std::string& Extention);
    // The same, handing out the reply's text as well ("" when none was read).
    std::string EnvoiHL7(const std::string& Path, const std::string& Extention,
                         std::string& Reponse);

    // Sends this message as a patient query (its header set as a query's, lines
    // ending in CR LF) and reads the response into `Message_K22`, which must be a
    // TMessage_K22. Returns "" on success, "Aucune réponse du serveur." when no
    // response came (the response object then receives nothing), else the
    // error's text. Raises nothing.
    std::string EnvoiHL7_Q22(TMessage& Message_K22);

    // Feeds the length survey (Survey.h) with the lines of one message. Uses
    // none of the message's own fields: every message gives the same survey.
    // Raises what the parse of an OBX line raises.
    void TrouverMaxLongeur(const std::vector<std::string>& LireStr, TKeyedList& MaxLongeur) const;

protected:
    // The generated message: one segment line per item, without terminator.
    std::vector<std::string> Ligne;
};

// Removes leading and trailing characters of code 32 or less.
std::string_view TrimControls(std::string_view text) noexcept;
// The text before the first '|' (all of it when there is none).
std::string_view SegmentName(std::string_view line) noexcept;
// The lines of a received text, cut at CR, LF or CR LF; no empty line after a
// final line end.
std::vector<std::string> CutLines(std::string_view text);

// The observations of a message's OBX lines, read already (the length survey
// reads them to learn the class of their value), handed to the message's
// reading in line order so that no OBX line is read twice.
class ObservationsRead {
public:
    explicit ObservationsRead(std::vector<TSegment_OBX>& read) noexcept : read_(read) {}
    // The observation of the next OBX line; nullptr once all are taken.
    TSegment_OBX* Next() noexcept;

private:
    std::vector<TSegment_OBX>& read_;
    std::size_t next_ = 0;
};

// An optional segment created with constructor arguments when its line is read.
template <class Segment, class... Args>
struct OptionalSegment {
    std::unique_ptr<Segment>& segment;
    std::tuple<Args...> arguments;
};
template <class Segment, class... Args>
OptionalSegment<Segment, std::decay_t<Args>...> Optional(std::unique_ptr<Segment>& segment,
                                                         Args&&... arguments) {
    return {segment, {std::forward<Args>(arguments)...}};
}

namespace detail {

template <class T>
concept SegmentObject = requires(T& t, const T& c, std::string_view line) {
    { c.GenererSegment() } -> std::convertible_to<std::string>;
    t.LireSegment(line);
};

template <class T>
concept RoutesItself = requires(T& t, const T& c, std::vector<std::string>& lines,
                                std::string_view line) {
    c.AppendLines(lines);
    t.ReadLine(line);
};

template <SegmentObject S>
void AppendSegmentLines(std::vector<std::string>& lines, const S& segment) {
    lines.push_back(segment.GenererSegment());
}
template <SegmentObject S>
void AppendSegmentLines(std::vector<std::string>& lines, const std::unique_ptr<S>& segment) {
    if (segment) lines.push_back(segment->GenererSegment());
}
template <class S, class... Args>
void AppendSegmentLines(std::vector<std::string>& lines, const OptionalSegment<S, Args...>& o) {
    AppendSegmentLines(lines, o.segment);
}
template <class S, std::size_t Start>
void AppendSegmentLines(std::vector<std::string>& lines, const List<S, Start>& group) {
    for (const S& element : group) lines.push_back(element.GenererSegment());
}
template <RoutesItself T>
void AppendSegmentLines(std::vector<std::string>& lines, const T& member) {
    member.AppendLines(lines);
}

template <SegmentObject S>
void ReadSegmentLine(std::string_view line, S& segment) {
    segment.LireSegment(line);
}
template <SegmentObject S>
void ReadSegmentLine(std::string_view line, std::unique_ptr<S>& segment) {
    auto fresh = std::make_unique<S>();
    fresh->LireSegment(line);
    segment = std::move(fresh);
}
template <class S, class... Args>
void ReadSegmentLine(std::string_view line, OptionalSegment<S, Args...>& o) {
    auto fresh =
        std::apply([](const auto&... a) { return std::make_unique<S>(a...); }, o.arguments);
    fresh->LireSegment(line);
    o.segment = std::move(fresh);
}
template <class S, std::size_t Start>
void ReadSegmentLine(std::string_view line, List<S, Start>& group) {
    group.Add().LireSegment(line);
}
template <RoutesItself T>
void ReadSegmentLine(std::string_view line, T& member) {
    member.ReadLine(line);
}

// A route that can take an observation read already in place of its line.
template <class T>
concept TakesObservation = requires(T& t, TSegment_OBX&& observation) {
    t.Take(std::move(observation));
};

class MessageWriter {
public:
    explicit MessageWriter(std::vector<std::string>& lines) : lines_(lines) {}
    template <class Member>
    void operator()(std::string_view, const Member& member) {
        AppendSegmentLines(lines_, member);
    }

private:
    std::vector<std::string>& lines_;
};

// Hands one trimmed line to the first entry whose name matches `name` exactly;
// an observation read from the line already goes to an entry that takes it.
class LineRouter {
public:
    LineRouter(std::string_view name, std::string_view line, TSegment_OBX* observation = nullptr)
        : name_(name), line_(line), observation_(observation) {}
    template <class Member>
    void operator()(std::string_view name, Member&& member) {
        if (routed_ || name != name_) return;
        routed_ = true;
        if constexpr (TakesObservation<std::remove_reference_t<Member>>) {
            if (observation_ != nullptr) {
                member.Take(std::move(*observation_));
                return;
            }
        }
        ReadSegmentLine(line_, member);
    }

private:
    std::string_view name_;
    std::string_view line_;
    TSegment_OBX* observation_;
    bool routed_ = false;
};

// Segment names must not repeat (reading would never reach the later entry).
class RouteCollector {
public:
    template <class Member>
    void operator()(std::string_view name, Member&&) {
        names.emplace_back(name);
    }
    std::vector<std::string> names;
};

}  // namespace detail

// A member that reading fills and generation leaves out.
template <class Member>
struct ReadOnlyRoute {
    Member& member;
    void AppendLines(std::vector<std::string>&) const {}
    void ReadLine(std::string_view line) { detail::ReadSegmentLine(line, member); }
};
template <class Member>
ReadOnlyRoute<Member> ReadOnly(Member& member) {
    return {member};
}

// A message class: GenererMessage and LireMessage from its Segments declaration,
// ClassName from its `static constexpr std::string_view Name`. A class whose
// routes keep state over one reading resets it in a StartReading(), which every
// reading calls first.
template <class Derived>
class Message : public TMessage {
public:
    std::string_view ClassName() const override { return Derived::Name; }

    void GenererMessage() override {
        std::vector<std::string> lines;
        detail::MessageWriter writer(lines);
        static_cast<Derived&>(*this).Segments(writer);
        Ligne = std::move(lines);
    }

    // Routes each line by its segment name: a line without '|', or whose name
    // (the text before the first '|', compared exactly) has no route, is skipped;
    // a routed line is trimmed of blanks and control characters first.
    void LireMessage(const std::vector<std::string>& lines) { ReadLines(lines); }

    // Reads `lines` as LireMessage does. With `observations`, each OBX line
    // takes the next of them, read from that very line already, instead of
    // being read again.
    void ReadLines(std::span<const std::string> lines, ObservationsRead* observations = nullptr) {
        ReadLineViews(lines, observations);
    }

    // Reads lines given as views (any range whose items convert to
    // std::string_view, as MessageLines holds them) as ReadLines does: no line
    // is copied.
    template <class Lines>
    void ReadLineViews(const Lines& lines, ObservationsRead* observations = nullptr) {
        if constexpr (requires(Derived & d) { d.StartReading(); }) {
            static_cast<Derived&>(*this).StartReading();
        }
        for (const std::string_view line : lines) {
            if (line.find('|') == std::string_view::npos) continue;
            const std::string_view name = SegmentName(line);
            TSegment_OBX* observation =
                observations != nullptr && name == "OBX" ? observations->Next() : nullptr;
            detail::LineRouter router(name, TrimControls(line), observation);
            static_cast<Derived&>(*this).Segments(router);
        }
    }
};

}  // namespace qax
