// Coded and identifier data types: identifiers with check digit, coded
// elements, query parameters, financial class, error location, the site's own
// identifier, and appointment timing.
#pragma once

#include <qaxhl7/Composite.h>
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

    template <class V>
    void Positions(V&& v) {
        v(0, ID);
        v(1, Check_Digit);
        v(2, Code_Identifying);
        v(3, Assigning_Authority);
        v(4, Identifier_Type_Code);
        v(5, Assigning_Facility);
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

    template <class V>
    void Positions(V&& v) {
        v(0, Identifier);
        v(1, Text);
        v(2, Name_Of_Coding_System);
        v(3, Alternate_Identifier);
        v(4, Alternate_Text);
        v(5, Name_Of_Alternate_Coding_System);
    }
};

// User parameter of a query: only ever written, the parameter name as it
// stands (unescaped), the value escaped.
class TCompositeUP : public Composite<TCompositeUP> {
public:
    BoundedText<10> Param;
    BoundedText<30> Value;

    void LireComposite(std::string_view) = delete;

    template <class V>
    void Positions(V&& v) {
        v(0, Unescaped(Param));
        v(1, Value);
    }
};

// Financial class with its effective date.
class TCompositeFC : public Composite<TCompositeFC> {
public:
    BoundedText<35> Financial_Class;
    TCompositeTS Effective_Date;

    template <class V>
    void Positions(V&& v) {
        v(0, Financial_Class);
        v(1, Effective_Date);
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

    template <class V>
    void Positions(V&& v) {
        v(0, Segment_ID);
        v(1, Sequence);
        v(2, Field_Position);
        v(3, Code_Identifying_Error);
    }
};

// The site's identifier with its organisation and expiry date. The date is
// unset (written "") on a fresh object, which therefore writes ^^"".
class TCompositeCustomQAX : public Composite<TCompositeCustomQAX> {
public:
    BoundedText<20> Numero;
    BoundedText<4> Organisation_Code;
    TCompositeDT Expiration;

    template <class V>
    void Positions(V&& v) {
        v(0, Numero);
        v(1, Organisation_Code);
        v(2, Expiration);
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

    template <class V>
    void Positions(V&& v) {
        v(0, Quantity);
        v(1, Interval);
        v(2, Duration);
        v(3, Start_DateTime);
        v(4, End_DateTime);
        v(5, Priority);
    }
};

}  // namespace qax
