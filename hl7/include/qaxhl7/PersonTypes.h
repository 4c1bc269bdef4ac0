// Name, address, telecom and location data types.
#pragma once

#include <qaxhl7/CompositeBase.h>

namespace qax {

// Family name with its prefix. Nested in the person types, it is written in
// their component with its own '^': a prefix then reads as the next component.
class TCompositeFN : public Composite<TCompositeFN> {
public:
    BoundedText<30> Family_Name;
    BoundedText<1> Last_Name_Prefix;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Family_Name));
        v(2, QAX_FIELD(s.Last_Name_Prefix));
    }
};

// A person with identifier and name (doctors, operators, staff resources):
// all fifteen component slots.
class TCompositeXCN : public Composite<TCompositeXCN> {
public:
    BoundedText<10> ID_Number;
    TCompositeFN Family_Last_Name;
    BoundedText<30> Given_Name;
    BoundedText<1> Middle_Initial;
    BoundedText<3> Suffix;
    BoundedText<3> Prefix;
    BoundedText<10> Degree;
    BoundedText<3> Source_Table;
    BoundedText<3> Assigning_Authority;
    BoundedText<3> Name_Type_Code;
    BoundedText<2> Identifier_Check_Digit;
    BoundedText<2> Code_Identifying;
    BoundedText<2> Identifier_Type_Code;
    BoundedText<2> Assigning_Facility;
    BoundedText<2> Name_Representation_Code;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.ID_Number));
        v(2, QAX_FIELD(s.Family_Last_Name));
        v(3, QAX_FIELD(s.Given_Name));
        v(4, QAX_FIELD(s.Middle_Initial));
        v(5, QAX_FIELD(s.Suffix));
        v(6, QAX_FIELD(s.Prefix));
        v(7, QAX_FIELD(s.Degree));
        v(8, QAX_FIELD(s.Source_Table));
        v(9, QAX_FIELD(s.Assigning_Authority));
        v(10, QAX_FIELD(s.Name_Type_Code));
        v(11, QAX_FIELD(s.Identifier_Check_Digit));
        v(12, QAX_FIELD(s.Code_Identifying));
        v(13, QAX_FIELD(s.Identifier_Type_Code));
        v(14, QAX_FIELD(s.Assigning_Facility));
        v(15, QAX_FIELD(s.Name_Representation_Code));
    }
};

// A person's name (patient, alias, next of kin, prior name).
class TCompositeXPN : public Composite<TCompositeXPN> {
public:
    TCompositeFN Family_Last_Name;
    BoundedText<30> Given_Name;
    BoundedText<1> Middle_Initial;
    BoundedText<3> Suffix;
    BoundedText<3> Prefix;
    BoundedText<3> Degree;
    BoundedText<3> Name_Type_Code;
    BoundedText<3> Name_Representation_Code;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Family_Last_Name));
        v(2, QAX_FIELD(s.Given_Name));
        v(3, QAX_FIELD(s.Middle_Initial));
        v(4, QAX_FIELD(s.Suffix));
        v(5, QAX_FIELD(s.Prefix));
        v(6, QAX_FIELD(s.Degree));
        v(7, QAX_FIELD(s.Name_Type_Code));
        v(8, QAX_FIELD(s.Name_Representation_Code));
    }
};

// Postal address.
class TCompositeXAD : public Composite<TCompositeXAD> {
public:
    BoundedText<50> Street_Address;
    BoundedText<40> Other_Designation;
    BoundedText<30> City;
    BoundedText<20> State_Or_Province;
    BoundedText<10> Zip_Or_Postal_Code;
    BoundedText<10> Country_ID;
    BoundedText<1> Address_Type;
    BoundedText<10> Other_Geographic_Designation;
    BoundedText<10> County_parish_Code;
    BoundedText<1> Census_Tract;
    BoundedText<1> Address_Representation_Code;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Street_Address));
        v(2, QAX_FIELD(s.Other_Designation));
        v(3, QAX_FIELD(s.City));
        v(4, QAX_FIELD(s.State_Or_Province));
        v(5, QAX_FIELD(s.Zip_Or_Postal_Code));
        v(6, QAX_FIELD(s.Country_ID));
        v(7, QAX_FIELD(s.Address_Type));
        v(8, QAX_FIELD(s.Other_Geographic_Designation));
        v(9, QAX_FIELD(s.County_parish_Code));
        v(10, QAX_FIELD(s.Census_Tract));
        v(11, QAX_FIELD(s.Address_Representation_Code));
    }
};

// Telephone number. Area code and number are written with at least 3 and 7
// digits; an extension that is not a number reads as -1 without error, while
// a bad country code, area code or number raises EConvertError.
class TCompositeXTN : public Composite<TCompositeXTN> {
public:
    BoundedText<30> Text;
    BoundedText<3> Telecommunication_Use_Code;
    BoundedText<1> Telecommunication_Equipment_Type;
    BoundedText<1> Email_Address;
    double Country_Code = -1;
    double Area_city_Code = -1;
    double Phone_Number = -1;
    double Extension = -1;
    BoundedText<10> Any_Text;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Text));
        v(2, QAX_FIELD(s.Telecommunication_Use_Code));
        v(3, QAX_FIELD(s.Telecommunication_Equipment_Type));
        v(4, QAX_FIELD(s.Email_Address));
        v(5, QAX_FIELD(s.Country_Code));
        v(6, QAX_FIELD(s.Area_city_Code), Digits(3));
        v(7, QAX_FIELD(s.Phone_Number), Digits(7));
        v(8, QAX_FIELD(s.Extension), Lenient);
        v(9, QAX_FIELD(s.Any_Text));
    }
};

// A location inside a facility: unit, room, bed.
class TCompositePL : public Composite<TCompositePL> {
public:
    BoundedText<10> Point_Of_Care;
    BoundedText<10> Room;
    BoundedText<10> Bed;
    BoundedText<10> Facility;
    BoundedText<1> Location_Status;
    BoundedText<1> Person_Location_Type;
    BoundedText<15> Building;
    BoundedText<10> Floor;
    BoundedText<10> Location_Description;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(1, QAX_FIELD(s.Point_Of_Care));
        v(2, QAX_FIELD(s.Room));
        v(3, QAX_FIELD(s.Bed));
        v(4, QAX_FIELD(s.Facility));
        v(5, QAX_FIELD(s.Location_Status));
        v(6, QAX_FIELD(s.Person_Location_Type));
        v(7, QAX_FIELD(s.Building));
        v(8, QAX_FIELD(s.Floor));
        v(9, QAX_FIELD(s.Location_Description));
    }
};

}  // namespace qax
