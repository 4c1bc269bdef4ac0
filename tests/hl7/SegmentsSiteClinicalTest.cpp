// The site's own segments and the merge, diagnosis and observation segments:
// golden lines, gaps and widths, the unescaped diagnosis priority, the
// observation value chosen by the observation identifier, and where a bad
// number stops a merge segment.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <qaxhl7/DateTime.h>
#include <qaxhl7/DeclarationCheck.h>
#include <qaxhl7/SegmentRegistry.h>
#include <qaxhl7/Segments_Clinical.h>
#include <qaxhl7/Segments_Site.h>
#include "RegistryTypes.h"
#include "TestSupport.h"

namespace qax {
namespace {

using Fields = std::vector<std::string>;

// A segment line with `texts` at their positions and nothing elsewhere.
std::string Line(const std::string& name, const std::map<int, std::string>& texts) {
    std::string line = name;
    // Holds the position last written. A map yields its keys in ascending order, so the difference
    // below is never negative for positions from 1 up. With keys 1 and 21, one separator precedes
    // the first text and twenty the second, and nothing follows the last text.
    int at = 0;
    for (const auto& [position, text] : texts) {
        line.append(position - at, '|');
        line += text;
        at = position;
    }
    return line;
}

// Names the dynamic type of the value object, which its composed text alone may not reveal. A
// missing object gives "none", and a class outside the three known ones gives "other", so an
// unexpected type fails a comparison instead of passing for an empty value.
std::string ValueClass(const std::unique_ptr<TCompositeOBX>& value) {
    if (!value) return "none";
    if (dynamic_cast<const TCompositeOAC*>(value.get())) return "OAC";
    if (dynamic_cast<const TCompositeARO*>(value.get())) return "ARO";
    if (dynamic_cast<const TCompositeAR2*>(value.get())) return "AR2";
    return "other";
}

// The seconds are not zero, so a field that dropped them on reading or writing would not reproduce
// the golden line.
const double Stamp = EncodeDateTime(2011, 10, 27, 14, 30, 5);  // 20111027143005

// Per class: New() is the object as its users create it and Fresh its line;
// Fill sets every field by name and Full is the filled object's line; Of lists
// the fields by name.
template <class T>
struct Golden;

// Thirty positions are filled without a gap. The three dates at 17, 24 and 30 differ from one
// another, so a date read into the wrong field changes the list given by Of.
template <>
struct Golden<TSegment_ZV1_QAX> {
    static TSegment_ZV1_QAX New() { return TSegment_ZV1_QAX(1); }
    static constexpr const char* Fresh = "ZV1|0001";
    static constexpr const char* Full =
        "ZV1|0001|LP|Domicile|CP|Categorie|PG|Programme|A|B|C|AMB1|PAT1|RA|TY|Famille|AUTO|"
        "20111028080000|LD|ED|TAXI|Retour prevu|PRIV|EP|20111027143005|SI|RR|GRP|Groupe|INS1|"
        "20111029091500";
    static void Fill(TSegment_ZV1_QAX& x) {
        x.Lieu_Provenance_Code = "LP";
        x.Lieu_Provenance_Decription = "Domicile";
        x.Categorie_Programme_Code = "CP";
        x.Categorie_Programme_Description = "Categorie";
        x.Programme_Code = "PG";
        x.Programme_Description = "Programme";
        // This field and the two after it hold one character each, so longer sample texts would
        // not survive the round trip. Three different letters keep their order visible.
        x.Inconnu1 = "A";
        x.Inconnu2 = "B";
        x.Inconnu3 = "C";
        x.No_Ambulance = "AMB1";
        x.No_Patrouille = "PAT1";
        x.Absence_Raison_Code = "RA";
        x.Absence_Type_Code = "TY";
        x.Absence_Accompagne_Par = "Famille";
        x.Absence_Mode_Transport_Depart_Code = "AUTO";
        x.Absence_Date_Retour_Prevue.DateComposite = EncodeDateTime(2011, 10, 28, 8, 0, 0);
        x.Absence_Lieu_Destination_Code = "LD";
        x.Absence_Etablissement_destination_Code = "ED";
        x.Absence_Mode_Transport_Retour_Code = "TAXI";
        x.Absence_Remarque = "Retour prevu";
        x.Type_Chambre_Requis_Code = "PRIV";
        x.Etablissement_Provenance_Code = "EP";
        x.Date_Arrivee_Urgence.DateComposite = Stamp;
        x.Type_Soins_Intensifs_Code = "SI";
        x.Type_Chambre_Requis_Raison_Code = "RR";
        x.Medecin_Traitant_Groupe_Code = "GRP";
        x.Medecin_Traitant_Groupe_Description = "Groupe";
        x.Numero_Inscription_Admission_Courante = "INS1";
        x.Date_Heure_Chambre_Requise.DateComposite = EncodeDateTime(2011, 10, 29, 9, 15, 0);
    }
    static Fields Of(const TSegment_ZV1_QAX& x) {
        return {x.Name,
                x.Set_ID,
                x.Lieu_Provenance_Code,
                x.Lieu_Provenance_Decription,
                x.Categorie_Programme_Code,
                x.Categorie_Programme_Description,
                x.Programme_Code,
                x.Programme_Description,
                x.Inconnu1,
                x.Inconnu2,
                x.Inconnu3,
                x.No_Ambulance,
                x.No_Patrouille,
                x.Absence_Raison_Code,
                x.Absence_Type_Code,
                x.Absence_Accompagne_Par,
                x.Absence_Mode_Transport_Depart_Code,
                x.Absence_Date_Retour_Prevue.GenererComposite(),
                x.Absence_Lieu_Destination_Code,
                x.Absence_Etablissement_destination_Code,
                x.Absence_Mode_Transport_Retour_Code,
                x.Absence_Remarque,
                x.Type_Chambre_Requis_Code,
                x.Etablissement_Provenance_Code,
                x.Date_Arrivee_Urgence.GenererComposite(),
                x.Type_Soins_Intensifs_Code,
                x.Type_Chambre_Requis_Raison_Code,
                x.Medecin_Traitant_Groupe_Code,
                x.Medecin_Traitant_Groupe_Description,
                x.Numero_Inscription_Admission_Courante,
                x.Date_Heure_Chambre_Requise.GenererComposite()};
    }
};

// The one field of this class is at position 10, so a filled line has ten separators before it and
// a new object writes the name alone. There is no set identifier to give to a constructor.
template <>
struct Golden<TSegment_ZV2_QAX> {
    static TSegment_ZV2_QAX New() { return {}; }
    static constexpr const char* Fresh = "ZV2";
    static constexpr const char* Full = "ZV2||||||||||SCH123";
    static void Fill(TSegment_ZV2_QAX& x) { x.Scheduling_Unique_ID = "SCH123"; }
    static Fields Of(const TSegment_ZV2_QAX& x) { return {x.Name, x.Scheduling_Unique_ID}; }
};

// This class takes no number for its identifier: position 1 is empty in a new object, and Fill has
// to set it. Positions 27 to 30 have no field, which leaves a gap between the extended expiration
// at 26 and the flag at 31.
template <>
struct Golden<TSegment_ZI1> {
    static TSegment_ZI1 New() { return {}; }
    // Its three dates are unset, written "".
    static constexpr const char* Fresh = "ZI1|||||||||||||||||||||\"\"|\"\"||||||||||\"\"";
    static constexpr const char* Full =
        "ZI1|0003|ABCD12345678|QC|Quebec|2012-12|EFGH87654321|ON|Ontario|MF1|Dr Famille|1234567|"
        "FR|Francais|OCC|Infirmier|SV|Seul|MTL|EX|AS123|20010203|20020304|20111027143005|DC|AU|"
        "201212|||||O|20050607";
    static void Fill(TSegment_ZI1& x) {
        x.Set_ID = "0003";
        x.NAM1 = "ABCD12345678";
        x.NAM1_Province_Code = "QC";
        x.NAM1_Province_Description = "Quebec";
        x.NAM1_Expiration = "2012-12";
        x.NAM2 = "EFGH87654321";
        x.NAM2_Province_Code = "ON";
        x.NAM2_Province_Description = "Ontario";
        x.Medecin_Famille_Code = "MF1";
        x.Medecin_Description = "Dr Famille";
        x.Medecin_Licence = "1234567";
        x.Langue_demandee_Code = "FR";
        x.Langue_demandee_Description = "Francais";
        x.Occupation_Code = "OCC";
        x.Occupation_Description = "Infirmier";
        x.Situation_vie_Code = "SV";
        x.Situation_vie_Description = "Seul";
        x.Lieu_Naissance_Code = "MTL";
        x.NAM1_Exception_Code = "EX";
        x.Numero_aide_sociale = "AS123";
        // The dates at 21, 22 and 32 are written as eight digits, as in 20010203, while the
        // modification date at 23 carries its time and takes fourteen.
        x.Date_ouvertue_dossier_fiche.DateComposite = EncodeDate(2001, 2, 3);
        x.Date_ouvertue_dossier.DateComposite = EncodeDate(2002, 3, 4);
        x.Date_derniere_modification.DateComposite = Stamp;
        x.Type_Deces_Code = "DC";
        x.Type_autopsie_Code = "AU";
        x.NAM1_Expiration_Etendu = "201212";
        x.Dossier_Confidentiel = "O";
        x.Date_Statut_Immigrant.DateComposite = EncodeDate(2005, 6, 7);
    }
    static Fields Of(const TSegment_ZI1& x) {
        return {x.Name,
                x.Set_ID,
                x.NAM1,
                x.NAM1_Province_Code,
                x.NAM1_Province_Description,
                x.NAM1_Expiration,
                x.NAM2,
                x.NAM2_Province_Code,
                x.NAM2_Province_Description,
                x.Medecin_Famille_Code,
                x.Medecin_Description,
                x.Medecin_Licence,
                x.Langue_demandee_Code,
                x.Langue_demandee_Description,
                x.Occupation_Code,
                x.Occupation_Description,
                x.Situation_vie_Code,
                x.Situation_vie_Description,
                x.Lieu_Naissance_Code,
                x.NAM1_Exception_Code,
                x.Numero_aide_sociale,
                x.Date_ouvertue_dossier_fiche.GenererComposite(),
                x.Date_ouvertue_dossier.GenererComposite(),
                x.Date_derniere_modification.GenererComposite(),
                x.Type_Deces_Code,
                x.Type_autopsie_Code,
                x.NAM1_Expiration_Etendu,
                x.Dossier_Confidentiel,
                x.Date_Statut_Immigrant.GenererComposite()};
    }
};

// Position 9 is a data type whose third component is a date that writes "" when unset. A new
// object therefore ends in ^^"" and has all its separators, although the six flags and the text
// before it are empty.
template <>
struct Golden<TSegment_ZI3> {
    static TSegment_ZI3 New() { return TSegment_ZI3(1); }
    static constexpr const char* Fresh = "ZI3|0001||||||||^^\"\"";
    static constexpr const char* Full = "ZI3|0001|O|N|O|N|O|N|CH Voisin|A123^QAX1^20121231";
    static void Fill(TSegment_ZI3& x) {
        x.Antecedent_Aucun_Confirme = "O";
        x.Antecedent_Information_ND = "N";
        x.Antecedent_Diabete = "O";
        x.Antecedent_HTA = "N";
        x.Antecedent_Anticoagule = "O";
        x.Antecedent_Autre_CH = "N";
        x.Antecedent_Appartenance_Autre_CH = "CH Voisin";
        x.Identifiant_Variable_Autre.Numero = "A123";
        x.Identifiant_Variable_Autre.Organisation_Code = "QAX1";
        x.Identifiant_Variable_Autre.Expiration.DateComposite = EncodeDate(2012, 12, 31);
    }
    static Fields Of(const TSegment_ZI3& x) {
        return {x.Name,
                x.Set_ID,
                x.Antecedent_Aucun_Confirme,
                x.Antecedent_Information_ND,
                x.Antecedent_Diabete,
                x.Antecedent_HTA,
                x.Antecedent_Anticoagule,
                x.Antecedent_Autre_CH,
                x.Antecedent_Appartenance_Autre_CH,
                x.Identifiant_Variable_Autre.GenererComposite()};
    }
};

// The first six positions are identifiers of the same shape, with the check digit, a number, as
// second component and the assigning authority as fourth. Fill gives each a different ID, and adds
// a digit to one and an authority to another, to exercise the components behind the ID.
template <>
struct Golden<TSegment_MRG> {
    static TSegment_MRG New() { return {}; }
    static constexpr const char* Fresh = "MRG";
    static constexpr const char* Full = "MRG|P1^7|A1|C1^^^HOSP|I1|V1|W1|Tremblay^Marie";
    static void Fill(TSegment_MRG& x) {
        x.Prior_Patient_Identifier_List.ID = "P1";
        x.Prior_Patient_Identifier_List.Check_Digit = 7;
        x.Prior_Alternate_Patient_ID.ID = "A1";
        x.Prior_Patient_Account_Number.ID = "C1";
        x.Prior_Patient_Account_Number.Assigning_Authority = "HOSP";
        x.Prior_Patient_ID.ID = "I1";
        x.Prior_Visit_Number.ID = "V1";
        x.Prior_Alternate_Visit_ID.ID = "W1";
        x.Prior_Patient_Name.Family_Last_Name.Family_Name = "Tremblay";
        x.Prior_Patient_Name.Given_Name = "Marie";
    }
    static Fields Of(const TSegment_MRG& x) {
        return {x.Name,
                x.Prior_Patient_Identifier_List.GenererComposite(),
                x.Prior_Alternate_Patient_ID.GenererComposite(),
                x.Prior_Patient_Account_Number.GenererComposite(),
                x.Prior_Patient_ID.GenererComposite(),
                x.Prior_Visit_Number.GenererComposite(),
                x.Prior_Alternate_Visit_ID.GenererComposite(),
                x.Prior_Patient_Name.GenererComposite()};
    }
};

// Positions 7 to 14 have no field, so nine separators stand between the type at 6 and the priority
// at 15. The clinician follows at 16.
template <>
struct Golden<TSegment_DG1> {
    static TSegment_DG1 New() { return TSegment_DG1(2); }
    static constexpr const char* Fresh = "DG1|0002";
    static constexpr const char* Full =
        "DG1|0002|I|I10^Hypertension|Hypertension essentielle|20111027143005|A|||||||||1|"
        "D123^Martin^Luc";
    static void Fill(TSegment_DG1& x) {
        x.Diagnosis_Coding_Method = "I";
        x.Diagnosis_Code.Identifier = "I10";
        x.Diagnosis_Code.Text = "Hypertension";
        x.Diagnosis_Description = "Hypertension essentielle";
        x.Diagnosis_DateTime.DateComposite = Stamp;
        x.Diagnosis_Type = "A";
        x.Diagnosis_Priority = "1";
        x.Diagnosing_Clinician.ID_Number = "D123";
        x.Diagnosing_Clinician.Family_Last_Name.Family_Name = "Martin";
        x.Diagnosing_Clinician.Given_Name = "Luc";
    }
    static Fields Of(const TSegment_DG1& x) {
        return {x.Name,
                x.Set_ID,
                x.Diagnosis_Coding_Method,
                x.Diagnosis_Code.GenererComposite(),
                x.Diagnosis_Description,
                x.Diagnosis_DateTime.GenererComposite(),
                x.Diagnosis_Type,
                x.Diagnosis_Priority,
                x.Diagnosing_Clinician.GenererComposite()};
    }
};

// The value at position 5 is an object owned by the segment, and its class depends on the
// observation identifier. Fill must use a matching pair, here ARO with TCompositeARO, or reading
// the golden line would create an object of another class.
template <>
struct Golden<TSegment_OBX> {
    static TSegment_OBX New() { return TSegment_OBX(0); }
    static constexpr const char* Fresh = "OBX|0000";
    // Six '|' from the value to the status, three from the status to the time.
    static constexpr const char* Full =
        "OBX|0001|CE|ARO^Alerte|1|C1~SARM~O~N~N~20111231~Isolement||||||F|||20111027143005";
    static void Fill(TSegment_OBX& x) {
        x.Set_ID = "0001";
        x.Value_Type = "CE";
        x.Observation_Identifier.Identifier = "ARO";
        x.Observation_Identifier.Text = "Alerte";
        x.Observation_Sub_ID = "1";
        auto alert = std::make_unique<TCompositeARO>();
        alert->Code = "C1";
        alert->Description = "SARM";
        alert->Usager_Colonise = "O";
        alert->Usager_Infecte = "N";
        alert->Usager_Contact_Personne_infectee = "N";
        alert->End_Date.DateComposite = EncodeDate(2011, 12, 31);
        alert->Comment = "Isolement";
        // Ownership passes to the segment, and the local pointer is null from here on. The
        // components of the object are joined by ~ inside position 5, where the end date is the
        // sixth and the comment the seventh.
        x.Observation_Value = std::move(alert);
        x.Observ_Result_Status = "F";
        x.Date_Time_of_the_Observation.DateComposite = Stamp;
    }
    // The class of the value is listed next to its text because two classes can compose the same
    // text. The test on the pointer is needed since a segment without a value object is a valid
    // state.
    static Fields Of(const TSegment_OBX& x) {
        return {x.Name,
                x.Set_ID,
                x.Value_Type,
                x.Observation_Identifier.GenererComposite(),
                x.Observation_Sub_ID,
                ValueClass(x.Observation_Value),
                x.Observation_Value ? x.Observation_Value->GenererComposite() : "",
                x.Observ_Result_Status,
                x.Date_Time_of_the_Observation.GenererComposite()};
    }
};

// An empty fixture, needed as the template that the typed suite instantiates. The objects under
// test are local to the test body.
template <class T>
class SegmentGolden : public testing::Test {};
// The registered segment classes that have golden lines in this file.
template <class T>
    struct HasGolden : std::bool_constant < requires {
    // Golden<T> is incomplete for a class that has no specialization here, which makes this
    // requirement false and not an error. That is how the registered types whose golden lines are
    // elsewhere drop out of the suite.
    Golden<T>::Full;
} > {};
using Segments = test::TypesWhere<SegmentTypes, HasGolden>::type;
// Both conditions count: a class has to be registered and to have a specialization above. Golden
// lines for an unregistered class would compile and never be run.
TYPED_TEST_SUITE(SegmentGolden, Segments);

TYPED_TEST(SegmentGolden, WritesFreshAndFilledLinesAndReadsEachField) {
    using G = Golden<TypeParam>;
    EXPECT_TRUE(CheckDeclaration<TypeParam>());
    EXPECT_EQ(G::New().GenererSegment(), G::Fresh);
    TypeParam filled = G::New();
    G::Fill(filled);
    EXPECT_EQ(filled.GenererSegment(), G::Full);

    // The object is default constructed and not made by New, so the identifier found afterwards
    // must come from the line. For DG1, for instance, "0002" cannot be a leftover of the
    // constructor.
    TypeParam read;
    read.LireSegment(G::Full);
    // Comparing by field name finds positions that are exchanged in the declaration, which reading
    // and writing in the same wrong order would conceal from the line comparison below.
    EXPECT_EQ(G::Of(read), G::Of(filled));
    EXPECT_EQ(read.GenererSegment(), G::Full);

    // A line of the name alone changes nothing.
    filled.LireSegment(std::string(G::Full).substr(0, 3));
    EXPECT_EQ(filled.GenererSegment(), G::Full);
}

template <class T>
std::string Reread(const std::string& line) {
    // Starts from a default object, so whatever the line leaves out appears with its default in
    // the result, such as the identifier "0000" of DG1 and OBX.
    T segment;
    segment.LireSegment(line);
    return segment.GenererSegment();
}

TEST(SegmentsSiteClinical, ReadOnlyDeclaredPositionsEachCutToItsWidth) {
    const std::string x75(75, 'x');
    // The function pointer lets each row select its segment class through a different
    // instantiation of Reread, while the rows share one loop.
    struct Case {
        std::string (*reread)(const std::string&);
        std::string line;
        std::string written;
    };
    // In the first two rows "SCH1" is lost at position 9 and kept at 10, with its neighbours
    // ignored. The expected lines also contain what a default object writes unasked: the ""
    // markers of unset dates in ZI1, ZI3 and the alert value of OBX. Among the cuts, 100
    // characters become 75 and the priority "12" becomes "1".
    const Case cases[] = {
        // Positions without a field are ignored.
        {Reread<TSegment_ZV2_QAX>, Line("ZV2", {{9, "SCH1"}}), "ZV2"},
        {Reread<TSegment_ZV2_QAX>, "ZV2|a|b|c|d|e|f|g|h|i|SCH1|k", Line("ZV2", {{10, "SCH1"}})},
        {Reread<TSegment_ZI1>,
         Line("ZI1", {{1, "0003"}, {27, "w"}, {28, "x"}, {29, "y"}, {30, "z"}, {31, "O"}}),
         Line("ZI1", {{1, "0003"}, {21, "\"\""}, {22, "\"\""}, {31, "O"}, {32, "\"\""}})},
        {Reread<TSegment_DG1>, "DG1|0001|||||A|7|8|9|10|11|12|13|14|1",
         Line("DG1", {{1, "0001"}, {6, "A"}, {15, "1"}})},
        {Reread<TSegment_OBX>, "OBX|||ARO||C1|6|7|8|9|10|F|12|13|20111027143005",
         Line("OBX",
              {{1, "0000"}, {3, "ARO"}, {5, "C1~~~~~\"\""}, {11, "F"}, {14, "20111027143005"}})},
        {Reread<TSegment_MRG>, "MRG|||||||Tremblay|8", "MRG|||||||Tremblay"},
        // Texts longer than their field keep their first characters.
        {Reread<TSegment_ZV1_QAX>, Line("ZV1", {{1, "0001"}, {8, "ABC"}, {9, "DEF"}, {10, "GHI"}}),
         Line("ZV1", {{1, "0001"}, {8, "A"}, {9, "D"}, {10, "G"}})},
        {Reread<TSegment_ZI3>, Line("ZI3", {{1, "0001"}, {8, std::string(100, 'x')}}),
         Line("ZI3", {{1, "0001"}, {8, x75}, {9, "^^\"\""}})},
        {Reread<TSegment_DG1>, Line("DG1", {{2, "ICD"}, {15, "12"}}),
         Line("DG1", {{1, "0000"}, {2, "I"}, {15, "1"}})},
    };
    for (const Case& c : cases) EXPECT_EQ(c.reread(c.line), c.written) << c.line;
}

TEST(SegmentsSiteClinical, WritesBuiltSegments) {
    // Each row holds a function that builds its segment and returns the line, since these states
    // are set by field and not read from text. The functions run in the loop below, one after the
    // other.
    const std::pair<std::function<std::string()>, std::string> cases[] = {
        {[] {
             TSegment_ZV2_QAX zv2;
             // Twelve letters are assigned and ten are written. The width thus applies to values
             // set by code as well as to received ones.
             zv2.Scheduling_Unique_ID = "ABCDEFGHIJKL";
             return zv2.GenererSegment();
         },
         "ZV2||||||||||ABCDEFGHIJ"},
        // Five '|' between position 26 and the flag, however empty 1 to 26 are.
        {[] {
             TSegment_ZI1 zi1;
             // A date of -1 writes nothing, unlike the untouched date, which writes "". The first
             // two dates are silenced this way and the third is left alone, so the marker at
             // position 32 remains in the expected line.
             zi1.Date_ouvertue_dossier_fiche.DateComposite = -1;
             zi1.Date_ouvertue_dossier.DateComposite = -1;
             zi1.Dossier_Confidentiel = "O";
             return zi1.GenererSegment();
         },
         "ZI1|||||||||||||||||||||||||||||||O|\"\""},
        // The priority goes out as stored; every other text is escaped.
        {[] {
             TSegment_DG1 dg1(1);
             dg1.Diagnosis_Description = "A&B";
             dg1.Diagnosis_Type = "A";
             // The same character takes two paths: & in the description at position 4 goes out as
             // \T\, and & in the priority at 15 goes out unchanged. Sending the priority through
             // the common escaping would change the text that is written for it.
             dg1.Diagnosis_Priority = "&";
             return dg1.GenererSegment();
         },
         "DG1|0001|||A\\T\\B||A|||||||||&"},
        // Without a value object, OBX-5 is empty.
        {[] {
             TSegment_OBX obx(1);
             // The identifier is one that has a value class, yet setting it by code creates no
             // object; that happens on reading. Writing has to cope with the null pointer and
             // leave position 5 empty, which puts eight separators between 3 and 11.
             obx.Observation_Identifier.Identifier = "ARO";
             obx.Observ_Result_Status = "F";
             return obx.GenererSegment();
         },
         "OBX|0001||ARO||||||||F"},
    };
    for (const auto& [build, written] : cases) EXPECT_EQ(build(), written);
}

TEST(TSegment_OBX, IdentifierChoosesTheValueClassExactly) {
    struct Case {
        std::string identifier;
        std::string value;  // OBX-5 as received
        std::string value_class;
        std::string written;  // OBX-5 as written back
    };
    // The match is exact: a different case, a space on either side or an extra letter finds no
    // class, and the received value is then not kept. The written column shows the unset dates of
    // each class as "": components 7, 8 and 9 for OAC, component 6 for ARO and AR2.
    const Case cases[] = {
        {"OAC", "12~HTA", "OAC", "12~HTA~~~~~\"\"~\"\"~\"\""},
        {"ARO", "C1~SARM", "ARO", "C1~SARM~~~~\"\""},
        {"AR2", "C1~~~~~~~EP1~ACTIF", "AR2", "C1~~~~~\"\"~~EP1~ACTIF"},
        {"aro", "C1~SARM", "none", ""},
        {"ARO ", "C1~SARM", "none", ""},
        {" ARO", "C1~SARM", "none", ""},
        {"AROX", "C1~SARM", "none", ""},
        {"", "C1~SARM", "none", ""},
        {"ARO", "", "none", ""},  // an empty OBX-5 makes no value object
    };
    for (const Case& c : cases) {
        // A new segment for each row matters, because an object left by an earlier row would be
        // reused when the identifier is unknown, and "none" could not be observed.
        TSegment_OBX obx(0);
        obx.LireSegment(Line("OBX", {{3, c.identifier + "^Texte"}, {5, c.value}}));
        EXPECT_EQ(ValueClass(obx.Observation_Value), c.value_class) << '"' << c.identifier << '"';
        EXPECT_EQ(obx.Observation_Value ? obx.Observation_Value->GenererComposite() : "",
                  c.written);
        EXPECT_EQ(obx.Set_ID, "0000");
        // The factory is checked apart from the parsing, and its expected class comes from the
        // identifier and not from the row's value_class. The last row needs this: "ARO" yields an
        // object here, although the empty position 5 made none during the read.
        EXPECT_EQ(ValueClass(TSegment_OBX::NewObservationValue(c.identifier)),
                  c.identifier == "OAC" || c.identifier == "ARO" || c.identifier == "AR2"
                      ? c.identifier
                      : "none");
    }
}

TEST(TSegment_OBX, EachParseReplacesOrRereadsTheValueObject) {
    TSegment_OBX obx(0);
    // Gives the class and text of the value in one string. It follows the pointer without a test,
    // so it may be called only while the segment holds an object, which the first read below
    // ensures.
    const auto value = [&obx] {
        return ValueClass(obx.Observation_Value) + " " + obx.Observation_Value->GenererComposite();
    };
    obx.LireSegment("OBX|||ARO||C1~SARM~~~~~Isolement");
    EXPECT_EQ(value(), "ARO C1~SARM~~~~\"\"~Isolement");
    // A known identifier always brings a new object, even of the same class.
    obx.LireSegment("OBX|||ARO||C2");
    EXPECT_EQ(value(), "ARO C2~~~~~\"\"");
    // An empty OBX-3 chooses by the identifier held.
    obx.LireSegment("OBX|||||C3~Desc");
    EXPECT_EQ(value(), "ARO C3~Desc~~~~\"\"");
    // An unknown identifier: the object held reads the text over its own.
    obx.LireSegment("OBX|||XYZ||C4");
    EXPECT_EQ(value(), "ARO C4~Desc~~~~\"\"");
    // An empty OBX-5 leaves the object as it was.
    obx.LireSegment("OBX|||AR2|||||||F");
    EXPECT_EQ(value(), "ARO C4~Desc~~~~\"\"");
    obx.LireSegment("OBX|||AR2||C5~~~~~~~EP1");
    EXPECT_EQ(value(), "AR2 C5~~~~~\"\"~~EP1");
}

TEST(TSegment_MRG, BadCheckDigitNamesItsPlaceAndStopsTheRest) {
    TSegment_MRG mrg;
    // Set before the read as a sentinel. The visit number at position 5 lies behind the bad check
    // digit, so finding "KEEP" afterwards shows that the field was neither filled with V1 nor
    // cleared.
    mrg.Prior_Visit_Number.ID = "KEEP";
    try {
        mrg.LireSegment("MRG|P1^7|A1|C1|I1^x|V1|W1|Tremblay");
        // Reached when the read raises no error; without it the test could pass with the handler
        // never entered.
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), R"(MRG-4.2: "x" is not a number)");
    }
    EXPECT_EQ(mrg.Prior_Patient_Identifier_List.Check_Digit, 7);
    EXPECT_EQ(mrg.Prior_Patient_Account_Number.ID, "C1");
    // The failure happens inside a data type: the ID is component 1 and is already stored when
    // component 2 is refused. The field is thus left partly filled, with its check digit at -1,
    // the unset value.
    EXPECT_EQ(mrg.Prior_Patient_ID.ID, "I1");
    EXPECT_EQ(mrg.Prior_Patient_ID.Check_Digit, -1);
    EXPECT_EQ(mrg.Prior_Visit_Number.ID, "KEEP");
    EXPECT_TRUE(mrg.Prior_Patient_Name.Family_Last_Name.Family_Name.empty());
}

TEST(TSegment_MRG, CheckDigitWithAPointUnderACommaSetting) {
    // In force before the read, so the test covers both directions: "1.5" is understood with its
    // point, and the same value is written as "1,5".
    test::DecimalSeparator comma(',');
    TSegment_MRG mrg;
    mrg.LireSegment("MRG|P1^1.5");
    EXPECT_EQ(mrg.Prior_Patient_Identifier_List.Check_Digit, 1.5);
    EXPECT_EQ(mrg.GenererSegment(), "MRG|P1^1,5");
}

TEST(TSegment_OBX, ListsFieldsWithTheValueComponents) {
    TSegment_OBX obx(0);
    // The value has three components filled, at 1, 3 and 9. The identifier is AR2, and the names
    // listed under OBX-5 come from that class, so the listing goes through the object actually
    // held.
    obx.LireSegment("OBX||CE|AR2^Alerte||C1~~O~~~~~~ACTIF||||||F");
    std::vector<std::string> lines;
    obx.ListFields([&](const ListedField& f) {
        lines.push_back(std::string(f.depth * 2, ' ') + f.place + " " + std::string(f.name) + " " +
                        f.text);
    });
    // An unset end date is listed because its text is the two quotation marks and so is not empty.
    // The identifier "0000" appears for the same reason, although the line had nothing at position
    // 1, while positions 4 and 14 have no text and are left out.
    const std::vector<std::string> expected = {
        "OBX-0 Name OBX",
        "OBX-1 Set_ID 0000",
        "OBX-2 Value_Type CE",
        "OBX-3 Observation_Identifier AR2^Alerte",
        "  OBX-3.1 Identifier AR2",
        "  OBX-3.2 Text Alerte",
        "OBX-5 Observation_Value C1~~O~~~\"\"~~~ACTIF",
        "  OBX-5.1 Code C1",
        "  OBX-5.3 Usager_Colonise O",
        "  OBX-5.6 End_Date \"\"",
        "  OBX-5.9 Etat ACTIF",
        "OBX-11 Observ_Result_Status F",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace qax
