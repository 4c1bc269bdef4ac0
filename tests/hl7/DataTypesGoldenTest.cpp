// Golden text of every data type: what a fresh object writes, what a filled
// object writes, and how that text reads back into each component by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <qaxhl7/UHL7.h>

namespace qax {
namespace {

using Fields = std::vector<std::string>;

// Turns a number into text so that it can stand beside the text components in one list. The point
// is fixed, so the result does not depend on the regional separator.
std::string Num(double value) {
    return FormatNumber(value, '.');
}

// Per type: Fresh is a new object's text; Fill sets every component by name;
// Full is the exact text of a filled object; Of lists the components by name.
template <class T>
struct Golden;

// The general template is declared without a body, so a type named in the lists at the end without
// its own specialization does not compile.
template <>
struct Golden<TCompositeCX> {
    static constexpr const char* Fresh = "";
    // Each component has a different value, here and in most samples below, so two components
    // written in each other's place change the text.
    static constexpr const char* Full = "123456^7^CI^HOSP^MR^FAC";
    static void Fill(TCompositeCX& x) {
        x.ID = "123456";
        x.Check_Digit = 7;
        x.Code_Identifying = "CI";
        x.Assigning_Authority = "HOSP";
        x.Identifier_Type_Code = "MR";
        x.Assigning_Facility = "FAC";
    }
    static Fields Of(const TCompositeCX& x) {
        // The order is that of the components in Full. When the lists differ, the index of the
        // first difference points at the component.
        return {x.ID,
                Num(x.Check_Digit),
                x.Code_Identifying,
                x.Assigning_Authority,
                x.Identifier_Type_Code,
                x.Assigning_Facility};
    }
};

template <>
struct Golden<TCompositeCE> {
    static constexpr const char* Fresh = "";
    static constexpr const char* Full = "F^Female^X^A^B^C";
    static void Fill(TCompositeCE& x) {
        x.Identifier = "F";
        x.Text = "Female";
        // This component keeps one character, so the sample has just one. A longer value would be
        // cut when set and would not match Full.
        x.Name_Of_Coding_System = "X";
        x.Alternate_Identifier = "A";
        x.Alternate_Text = "B";
        x.Name_Of_Alternate_Coding_System = "C";
    }
    static Fields Of(const TCompositeCE& x) {
        return {x.Identifier,           x.Text,           x.Name_Of_Coding_System,
                x.Alternate_Identifier, x.Alternate_Text, x.Name_Of_Alternate_Coding_System};
    }
};

// Written only: Param as it stands, Value escaped.
template <>
struct Golden<TCompositeUP> {
    static constexpr const char* Fresh = "";
    // The same | shows both rules: in Param it stays a bare |, while in Value it becomes \F\. The
    // ^ between them is the component separator.
    static constexpr const char* Full = "A|B^C\\F\\D";
    // There is no Of for this type, so adding it to ReadableDataTypes would not compile.
    static void Fill(TCompositeUP& x) {
        x.Param = "A|B";
        x.Value = "C|D";
    }
};

template <>
struct Golden<TCompositeFC> {
    static constexpr const char* Fresh = "";
    static constexpr const char* Full = "PUBLIC^20111027143005";
    static void Fill(TCompositeFC& x) {
        x.Financial_Class = "PUBLIC";
        // The seconds are not zero, so losing them while writing or reading would show.
        x.Effective_Date.DateComposite = EncodeDateTime(2011, 10, 27, 14, 30, 5);
    }
    static Fields Of(const TCompositeFC& x) {
        // The date is compared as its day count, not as digits, so this checks the value held in
        // memory.
        return {x.Financial_Class, Num(x.Effective_Date.DateComposite)};
    }
};

template <>
struct Golden<TCompositeCM> {
    static constexpr const char* Fresh = "";
    // The nested element adds its identifier as component 4. Its other five components are empty
    // and leave no separators behind.
    static constexpr const char* Full = "PID^1^3^E1";
    static void Fill(TCompositeCM& x) {
        x.Segment_ID = "PID";
        x.Sequence = 1;
        x.Field_Position = 3;
        // Only the identifier of a nested coded element reads back.
        x.Code_Identifying_Error.Identifier = "E1";
    }
    static Fields Of(const TCompositeCM& x) {
        Fields fields = {x.Segment_ID, Num(x.Sequence), Num(x.Field_Position)};
        // All six nested components are appended, not just the identifier, so a reading that put
        // E1 in another of them, or in two, would be caught.
        for (auto& f : Golden<TCompositeCE>::Of(x.Code_Identifying_Error)) fields.push_back(f);
        return fields;
    }
};

template <>
struct Golden<TCompositeCustomQAX> {
    // Both texts are empty, but the unset date writes a quoted null, so the two separators before
    // it must stay. A fresh TCompositeFC is wholly empty because its time stamp writes nothing
    // when unset.
    static constexpr const char* Fresh = "^^\"\"";
    static constexpr const char* Full = "A123^QAX1^20121231";
    static void Fill(TCompositeCustomQAX& x) {
        x.Numero = "A123";
        x.Organisation_Code = "QAX1";
        // This date writes eight digits. The time stamps of TCompositeFC and TCompositeTQ write
        // fourteen.
        x.Expiration.DateComposite = EncodeDate(2012, 12, 31);
    }
    static Fields Of(const TCompositeCustomQAX& x) {
        return {x.Numero, x.Organisation_Code, Num(x.Expiration.DateComposite)};
    }
};

template <>
struct Golden<TCompositeTQ> {
    static constexpr const char* Fresh = "";
    static constexpr const char* Full = "1^D^H^20111027143000^20111027150000^R";
    static void Fill(TCompositeTQ& x) {
        x.Quantity = "1";
        x.Interval = "D";
        x.Duration = "H";
        // Start and end differ by half an hour, so exchanging components 4 and 5 would change both
        // the text and the list.
        x.Start_DateTime.DateComposite = EncodeDateTime(2011, 10, 27, 14, 30, 0);
        x.End_DateTime.DateComposite = EncodeDateTime(2011, 10, 27, 15, 0, 0);
        x.Priority = "R";
    }
    static Fields Of(const TCompositeTQ& x) {
        return {x.Quantity,
                x.Interval,
                x.Duration,
                Num(x.Start_DateTime.DateComposite),
                Num(x.End_DateTime.DateComposite),
                x.Priority};
    }
};

template <>
struct Golden<TCompositeFN> {
    static constexpr const char* Fresh = "";
    static constexpr const char* Full = "Family^d";
    static void Fill(TCompositeFN& x) {
        x.Family_Name = "Family";
        // On its own this type writes the prefix as a second component. Inside a person type that
        // would take one more place in the outer text, which is why the fills below leave it
        // empty.
        x.Last_Name_Prefix = "d";
    }
    static Fields Of(const TCompositeFN& x) { return {x.Family_Name, x.Last_Name_Prefix}; }
};

template <>
struct Golden<TCompositeXCN> {
    static constexpr const char* Fresh = "";
    // Fifteen components are written while Of lists sixteen strings: the nested family name takes
    // one place here, since its empty prefix writes nothing.
    static constexpr const char* Full = "12345^Family^Given^M^JR^DR^MD^ST^AA^NT^CD^CI^IT^AF^NR";
    static void Fill(TCompositeXCN& x) {
        x.ID_Number = "12345";
        // A name prefix would shift the later components: see the person tests.
        x.Family_Last_Name.Family_Name = "Family";
        x.Given_Name = "Given";
        x.Middle_Initial = "M";
        x.Suffix = "JR";
        x.Prefix = "DR";
        x.Degree = "MD";
        x.Source_Table = "ST";
        x.Assigning_Authority = "AA";
        x.Name_Type_Code = "NT";
        // This check digit is text, unlike the numeric one of TCompositeCX, so letters are
        // accepted and reading them raises nothing.
        x.Identifier_Check_Digit = "CD";
        x.Code_Identifying = "CI";
        x.Identifier_Type_Code = "IT";
        x.Assigning_Facility = "AF";
        x.Name_Representation_Code = "NR";
    }
    static Fields Of(const TCompositeXCN& x) {
        // The name prefix is listed although Fill leaves it empty: if reading let "Given" slip
        // into it, the third entry would differ.
        return {x.ID_Number,
                x.Family_Last_Name.Family_Name,
                x.Family_Last_Name.Last_Name_Prefix,
                x.Given_Name,
                x.Middle_Initial,
                x.Suffix,
                x.Prefix,
                x.Degree,
                x.Source_Table,
                x.Assigning_Authority,
                x.Name_Type_Code,
                x.Identifier_Check_Digit,
                x.Code_Identifying,
                x.Identifier_Type_Code,
                x.Assigning_Facility,
                x.Name_Representation_Code};
    }
};

template <>
struct Golden<TCompositeXPN> {
    static constexpr const char* Fresh = "";
    // Eight components for nine listed strings, again because the empty name prefix takes no
    // place.
    static constexpr const char* Full = "Family^Given^M^JR^DR^MD^L^A";
    static void Fill(TCompositeXPN& x) {
        x.Family_Last_Name.Family_Name = "Family";
        x.Given_Name = "Given";
        x.Middle_Initial = "M";
        x.Suffix = "JR";
        x.Prefix = "DR";
        x.Degree = "MD";
        x.Name_Type_Code = "L";
        x.Name_Representation_Code = "A";
    }
    static Fields Of(const TCompositeXPN& x) {
        // The first two entries come from one component: the family name is read into the nested
        // object and its prefix has to stay empty.
        return {x.Family_Last_Name.Family_Name,
                x.Family_Last_Name.Last_Name_Prefix,
                x.Given_Name,
                x.Middle_Initial,
                x.Suffix,
                x.Prefix,
                x.Degree,
                x.Name_Type_Code,
                x.Name_Representation_Code};
    }
};

template <>
struct Golden<TCompositeXAD> {
    static constexpr const char* Fresh = "";
    static constexpr const char* Full = "1 rue A^Apt 2^Montreal^QC^H2X 1Y4^CA^H^GEO^CNTY^C^A";
    static void Fill(TCompositeXAD& x) {
        x.Street_Address = "1 rue A";
        x.Other_Designation = "Apt 2";
        x.City = "Montreal";
        x.State_Or_Province = "QC";
        // The space inside the code is ordinary text: it is neither escaped nor trimmed.
        x.Zip_Or_Postal_Code = "H2X 1Y4";
        x.Country_ID = "CA";
        x.Address_Type = "H";
        x.Other_Geographic_Designation = "GEO";
        x.County_parish_Code = "CNTY";
        x.Census_Tract = "C";
        x.Address_Representation_Code = "A";
    }
    static Fields Of(const TCompositeXAD& x) {
        return {x.Street_Address,
                x.Other_Designation,
                x.City,
                x.State_Or_Province,
                x.Zip_Or_Postal_Code,
                x.Country_ID,
                x.Address_Type,
                x.Other_Geographic_Designation,
                x.County_parish_Code,
                x.Census_Tract,
                x.Address_Representation_Code};
    }
};

template <>
struct Golden<TCompositeXTN> {
    static constexpr const char* Fresh = "";
    // The area code is padded to three digits and the phone number to seven, so 45 becomes 045 and
    // 1234 becomes 0001234. The country code and the extension are written without padding.
    static constexpr const char* Full = "(999)555-0123^PRN^P^X^1^045^0001234^12^Note";
    static void Fill(TCompositeXTN& x) {
        x.Text = "(999)555-0123";
        x.Telecommunication_Use_Code = "PRN";
        x.Telecommunication_Equipment_Type = "P";
        x.Email_Address = "X";
        x.Country_Code = 1;
        // Fewer than three digits on purpose, so that the padding shows. With 514 the text would
        // be the same with or without it.
        x.Area_city_Code = 45;
        x.Phone_Number = 1234;
        x.Extension = 12;
        x.Any_Text = "Note";
    }
    static Fields Of(const TCompositeXTN& x) {
        // The four numbers are compared by value: 045 has to read back as 45. The padding itself
        // is checked through the text in Full.
        return {x.Text,
                x.Telecommunication_Use_Code,
                x.Telecommunication_Equipment_Type,
                x.Email_Address,
                Num(x.Country_Code),
                Num(x.Area_city_Code),
                Num(x.Phone_Number),
                Num(x.Extension),
                x.Any_Text};
    }
};

template <>
struct Golden<TCompositePL> {
    static constexpr const char* Fresh = "";
    static constexpr const char* Full = "UNIT^12^A^FAC^S^T^BLDG^3^DESC";
    static void Fill(TCompositePL& x) {
        x.Point_Of_Care = "UNIT";
        // Room and floor look like numbers but are texts, so Of returns them without Num.
        x.Room = "12";
        x.Bed = "A";
        x.Facility = "FAC";
        x.Location_Status = "S";
        x.Person_Location_Type = "T";
        x.Building = "BLDG";
        x.Floor = "3";
        x.Location_Description = "DESC";
    }
    static Fields Of(const TCompositePL& x) {
        return {x.Point_Of_Care,
                x.Room,
                x.Bed,
                x.Facility,
                x.Location_Status,
                x.Person_Location_Type,
                x.Building,
                x.Floor,
                x.Location_Description};
    }
};

template <>
struct Golden<TCompositeOAC> {
    // Components are joined with ~ here, not ^. Six empty texts give six separators, then each of
    // the three unset dates writes a quoted null, so nothing can be trimmed from the end.
    static constexpr const char* Fresh = "~~~~~~\"\"~\"\"~\"\"";
    static constexpr const char* Full =
        "12~HTA~Hypertension~ANT~Antecedent~Note~20110101~20110202~20110303";
    static void Fill(TCompositeOAC& x) {
        x.Antecedent_Identifiant = "12";
        x.Antecedent_Code = "HTA";
        x.Antecedent_Description = "Hypertension";
        x.Type_Antecedent_Code = "ANT";
        x.Type_Antecedent_Description = "Antecedent";
        x.Texte_Complementaire = "Note";
        // Three different dates, so that exchanging two of them shows in the text and in the list.
        x.Date_Enregistrement.DateComposite = EncodeDate(2011, 1, 1);
        x.Date_Revision.DateComposite = EncodeDate(2011, 2, 2);
        x.Date_Inactivation.DateComposite = EncodeDate(2011, 3, 3);
    }
    static Fields Of(const TCompositeOAC& x) {
        return {x.Antecedent_Identifiant,
                x.Antecedent_Code,
                x.Antecedent_Description,
                x.Type_Antecedent_Code,
                x.Type_Antecedent_Description,
                x.Texte_Complementaire,
                Num(x.Date_Enregistrement.DateComposite),
                Num(x.Date_Revision.DateComposite),
                Num(x.Date_Inactivation.DateComposite)};
    }
};

template <>
struct Golden<TCompositeARO> {
    // The unset date is the sixth component and keeps the five separators before it. The empty
    // comment after it is trimmed with its separator.
    static constexpr const char* Fresh = "~~~~~\"\"";
    static constexpr const char* Full = "C1~Desc~O~N~Y~20111231~Comment";
    // Fill and Of take any class with these member names, so that Golden<TCompositeAR2> can pass
    // its own object and reuse them for its first seven components.
    template <class Alert>
    static void Fill(Alert& x) {
        x.Code = "C1";
        x.Description = "Desc";
        x.Usager_Colonise = "O";
        x.Usager_Infecte = "N";
        x.Usager_Contact_Personne_infectee = "Y";
        x.End_Date.DateComposite = EncodeDate(2011, 12, 31);
        x.Comment = "Comment";
    }
    template <class Alert>
    static Fields Of(const Alert& x) {
        return {x.Code,
                x.Description,
                x.Usager_Colonise,
                x.Usager_Infecte,
                x.Usager_Contact_Personne_infectee,
                Num(x.End_Date.DateComposite),
                x.Comment};
    }
};

template <>
struct Golden<TCompositeAR2> {
    // Same text as a fresh TCompositeARO: the two components added here are empty and stand at the
    // end, so they are trimmed.
    static constexpr const char* Fresh = "~~~~~\"\"";
    static constexpr const char* Full = "C1~Desc~O~N~Y~20111231~Comment~EP1~ACTIF";
    static void Fill(TCompositeAR2& x) {
        Golden<TCompositeARO>::Fill(x);
        x.Episod_Number = "EP1";
        x.Etat = "ACTIF";
    }
    static Fields Of(const TCompositeAR2& x) {
        // The seven shared components have to come first and the two added ones after them, to
        // keep the order of Full.
        Fields fields = Golden<TCompositeARO>::Of(x);
        fields.push_back(x.Episod_Number);
        fields.push_back(x.Etat);
        return fields;
    }
};

// The fixtures are empty: they exist because typed tests need a class template. There are two so
// that the reading test can run on a shorter list of types.
template <class T>
class DataTypeGolden : public testing::Test {};
template <class T>
class ReadableDataTypeGolden : public testing::Test {};

// TCompositeUP is only ever written.
using ReadableDataTypes =
    testing::Types<TCompositeCX, TCompositeCE, TCompositeFC, TCompositeCM, TCompositeCustomQAX,
                   TCompositeTQ, TCompositeFN, TCompositeXCN, TCompositeXPN, TCompositeXAD,
                   TCompositeXTN, TCompositePL, TCompositeOAC, TCompositeARO, TCompositeAR2>;
using AllDataTypes = testing::Types<TCompositeUP, TCompositeCX, TCompositeCE, TCompositeFC,
                                    TCompositeCM, TCompositeCustomQAX, TCompositeTQ, TCompositeFN,
                                    TCompositeXCN, TCompositeXPN, TCompositeXAD, TCompositeXTN,
                                    TCompositePL, TCompositeOAC, TCompositeARO, TCompositeAR2>;
// A type that can be read has to stand in both lists. In AllDataTypes alone it would be checked
// for writing but never read back.
TYPED_TEST_SUITE(DataTypeGolden, AllDataTypes);
TYPED_TEST_SUITE(ReadableDataTypeGolden, ReadableDataTypes);

TYPED_TEST(DataTypeGolden, WritesFreshAndFilledText) {
    using G = Golden<TypeParam>;
    // Comes first, so that a broken list of fields is reported as such beside the text differences
    // it would cause.
    EXPECT_TRUE(CheckDeclaration<TypeParam>());
    EXPECT_EQ(TypeParam().GenererComposite(), G::Fresh);
    TypeParam filled;
    G::Fill(filled);
    EXPECT_EQ(filled.GenererComposite(), G::Full);
}

TYPED_TEST(ReadableDataTypeGolden, ReadsEachComponentAndWritesItBack) {
    using G = Golden<TypeParam>;
    TypeParam filled;
    G::Fill(filled);
    // Starts fresh, so whatever it holds afterwards was put there by the reading.
    TypeParam read;
    read.LireComposite(G::Full);
    // Text alone is not enough: a reader and a writer that agreed on the wrong member would still
    // give Full back. Comparing by name against the filled object catches that.
    EXPECT_EQ(G::Of(read), G::Of(filled));
    EXPECT_EQ(read.GenererComposite(), G::Full);

    // Reading what a fresh object writes must leave it fresh. For TCompositeCustomQAX the quoted
    // null does not convert, so the date stays 0 and writes the same null again.
    TypeParam fresh;
    fresh.LireComposite(G::Fresh);
    EXPECT_EQ(fresh.GenererComposite(), G::Fresh);
}

}  // namespace
}  // namespace qax
