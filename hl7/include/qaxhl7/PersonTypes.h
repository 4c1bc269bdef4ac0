// Name, address, telecom and location data types.
#pragma once

#include <qaxhl7/Composite.h>

namespace qax {

// Family name with its prefix. Nested in the person types, it is written in
// their component with its own '^': a prefix then reads as the next component.
class TCompositeFN : public Composite<TCompositeFN> {
public:
    BoundedText<30> Family_Name;
    BoundedText<1> Last_Name_Prefix;

    template <class V>
    void Positions(V&& v) {
        v(0, Family_Name);
        v(1, Last_Name_Prefix);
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

    template <class V>
    void Positions(V&& v) {
        v(0, ID_Number);
        v(1, Family_Last_Name);
        v(2, Given_Name);
        v(3, Middle_Initial);
        v(4, Suffix);
        v(5, Prefix);
        v(6, Degree);
        v(7, Source_Table);
        v(8, Assigning_Authority);
        v(9, Name_Type_Code);
        v(10, Identifier_Check_Digit);
        v(11, Code_Identifying);
        v(12, Identifier_Type_Code);
        v(13, Assigning_Facility);
        v(14, Name_Representation_Code);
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

    template <class V>
    void Positions(V&& v) {
        v(0, Family_Last_Name);
        v(1, Given_Name);
        v(2, Middle_Initial);
        v(3, Suffix);
        v(4, Prefix);
        v(5, Degree);
        v(6, Name_Type_Code);
        v(7, Name_Representation_Code);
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

    template <class V>
    void Positions(V&& v) {
        v(0, Street_Address);
        v(1, Other_Designation);
        v(2, City);
        v(3, State_Or_Province);
        v(4, Zip_Or_Postal_Code);
        v(5, Country_ID);
        v(6, Address_Type);
        v(7, Other_Geographic_Designation);
        v(8, County_parish_Code);
        v(9, Census_Tract);
        v(10, Address_Representation_Code);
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

    template <class V>
    void Positions(V&& v) {
        v(0, Text);
        v(1, Telecommunication_Use_Code);
        v(2, Telecommunication_Equipment_Type);
        v(3, Email_Address);
        v(4, Country_Code);
        v(5, Digits(Area_city_Code, 3));
        v(6, Digits(Phone_Number, 7));
        v(7, Lenient(Extension));
        v(8, Any_Text);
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

    template <class V>
    void Positions(V&& v) {
        v(0, Point_Of_Care);
        v(1, Room);
        v(2, Bed);
        v(3, Facility);
        v(4, Location_Status);
        v(5, Person_Location_Type);
        v(6, Building);
        v(7, Floor);
        v(8, Location_Description);
    }
};

}  // namespace qax
