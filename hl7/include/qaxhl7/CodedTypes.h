// Coded and identifier data types: identifiers with check digit, coded
// elements, query parameters, financial class, error location, the site's own
// identifier, and appointment timing.
#pragma once

#include <qaxhl7/CompositeBase.h>
#include <qaxhl7/DateTypes.h>

namespace qax {

// Extended identifier with check digit (patient, account and visit numbers).
// A check digit that is not a number raises EConvertError on reading.
class TCompositeCX : public Composite<TCompositeCX> {
public:
    BoundedText<15> ID;
    double Check_Digit = -1;
    BoundedText<10> Code_Identifying;
    BoundedText<10> Assigning_Authority;
    BoundedText<10> Identifier_Type_Code;
    BoundedText<10> Assigning_Facility;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.ID));
        v(2, QAX_FIELD(s.Check_Digit));
        v(3, QAX_FIELD(s.Code_Identifying));
        v(4, QAX_FIELD(s.Assigning_Authority));
        v(5, QAX_FIELD(s.Identifier_Type_Code));
        v(6, QAX_FIELD(s.Assigning_Facility));
    }
};

// Coded element. The coding system and alternate components hold one
// character each.
class TCompositeCE : public Composite<TCompositeCE> {
public:
    BoundedText<30> Identifier;
    BoundedText<90> Text;
    BoundedText<1> Name_Of_Coding_System;
    BoundedText<1> Alternate_Identifier;
    BoundedText<1> Alternate_Text;
    BoundedText<1> Name_Of_Alternate_Coding_System;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Identifier));
        v(2, QAX_FIELD(s.Text));
        v(3, QAX_FIELD(s.Name_Of_Coding_System));
        v(4, QAX_FIELD(s.Alternate_Identifier));
        v(5, QAX_FIELD(s.Alternate_Text));
        v(6, QAX_FIELD(s.Name_Of_Alternate_Coding_System));
    }
};

// User parameter of a query: only ever written, the parameter name as it
// stands (unescaped), the value escaped.
class TCompositeUP : public Composite<TCompositeUP> {
public:
    BoundedText<10> Param;
    BoundedText<30> Value;

    void LireComposite(std::string_view) = delete;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Param), Unescaped);
        v(2, QAX_FIELD(s.Value));
    }
};

// Financial class with its effective date.
class TCompositeFC : public Composite<TCompositeFC> {
public:
    BoundedText<35> Financial_Class;
    TCompositeTS Effective_Date;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Financial_Class));
        v(2, QAX_FIELD(s.Effective_Date));
    }
};

// Location and code of an error (ERR-1). The code identifying the error is a
// nested coded element written in place with its own '^'; reading gives it only
// the fourth component, its identifier.
class TCompositeCM : public Composite<TCompositeCM> {
public:
    BoundedText<3> Segment_ID;
    double Sequence = -1;
    double Field_Position = -1;
    TCompositeCE Code_Identifying_Error;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Segment_ID));
        v(2, QAX_FIELD(s.Sequence));
        v(3, QAX_FIELD(s.Field_Position));
        v(4, QAX_FIELD(s.Code_Identifying_Error));
    }
};

// The site's identifier with its organisation and expiry date. The date is
// unset (written "") on a fresh object, which therefore writes ^^"".
class TCompositeCustomQAX : public Composite<TCompositeCustomQAX> {
public:
    BoundedText<20> Numero;
    BoundedText<4> Organisation_Code;
    TCompositeDT Expiration;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Numero));
        v(2, QAX_FIELD(s.Organisation_Code));
        v(3, QAX_FIELD(s.Expiration));
    }
};

// Timing and quantity of an appointment.
class TCompositeTQ : public Composite<TCompositeTQ> {
public:
    BoundedText<1> Quantity;
    BoundedText<1> Interval;
    BoundedText<1> Duration;
    TCompositeTS Start_DateTime;
    TCompositeTS End_DateTime;
    BoundedText<1> Priority;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Quantity));
        v(2, QAX_FIELD(s.Interval));
        v(3, QAX_FIELD(s.Duration));
        v(4, QAX_FIELD(s.Start_DateTime));
        v(5, QAX_FIELD(s.End_DateTime));
        v(6, QAX_FIELD(s.Priority));
    }
};

}  // namespace qax
