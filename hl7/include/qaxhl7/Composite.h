// TComposite, the text rules every field follows, and the machinery that turns
// one declaration of positions into both generation and parsing. This header
// gathers the pieces, each in its own header for the headers that need only
// some of them:
//
//     TextRules.h         escaping, trailing clean-up, the split into slots
//     Declaration.h       QAX_FIELD, the rules after a member, List
//     FieldCodec.h        Writer and Reader, the two visitors of a declaration
//     CompositeBase.h     TComposite, and Composite, the base of the data types
//     DeclarationCheck.h  FindDeclarationProblem, CheckDeclaration
//     FieldLister.h       ListFields, ListedField, FieldSink
//
// A data type or segment lists its fields once, each with its HL7 number (from 1
// for components; 0 is a segment's name), its name and its member:
//
//     template <class Self, class V>
//     static void Fields(Self& s, V&& v) {
//         v(1, QAX_FIELD(s.ID));
//         v(2, QAX_FIELD(s.Check_Digit));
//         v(6, QAX_FIELD(s.Phone_Number), Digits(7));
//     }
//
// `Self` is the class or its const form, so a declaration cannot change the
// object it is walked over. Generation (Writer) and parsing (Reader) are the two
// visitors that walk it; DeclarationCheck verifies it and FieldLister names what a
// parsed object holds. A gap between numbers is an empty position: written as
// nothing, ignored when read. Special rules are short markers after the member
// (Unescaped, Digits, Lenient, Chosen, UserParameterForm); what a member is
// follows from its type (BoundedText, std::string without bound, number, nested
// type, List of repetitions).
//
// The written text is cleaned of its trailing separators and blanks, unless the
// class names the last position it always runs through:
//
//     static constexpr std::size_t WrittenThrough = 8;
//
// Then the text is written through that position, its empty positions and
// trailing separators kept ("QPD|||~^|||||"), and nothing is cleaned.
#pragma once

#include <qaxhl7/CompositeBase.h>
#include <qaxhl7/Declaration.h>
#include <qaxhl7/DeclarationCheck.h>
#include <qaxhl7/FieldCodec.h>
#include <qaxhl7/FieldLister.h>
#include <qaxhl7/TextRules.h>
