// The site's own segments: visit complement (ZV1), scheduling identifier
// (ZV2), patient complement (ZI1) and patient history flags (ZI3).
#pragma once

#include <qaxhl7/CodedTypes.h>
#include <qaxhl7/DateTypes.h>
#include <qaxhl7/Segment.h>

namespace qax {

// Visit complement: origin, care programme, ambulance, leave of absence, room
// and attending physician group.
class TSegment_ZV1_QAX : public Segment<TSegment_ZV1_QAX> {
public:
    // Holds the segment name, which Fields hands out at position 0 ahead of the data. The
    // initializer applies with either constructor, since neither of them sets Name.
    BoundedText<3> Name = "ZV1";
    BoundedText<4> Set_ID;
    // The number in BoundedText is the width of the field. When the class gives back only the
    // beginning of a received value, the profile check reports it as cut, with its length and the
    // width kept, so narrowing a width can lose text.
    BoundedText<10> Lieu_Provenance_Code;
    BoundedText<30> Lieu_Provenance_Decription;
    BoundedText<10> Categorie_Programme_Code;
    BoundedText<30> Categorie_Programme_Description;
    BoundedText<10> Programme_Code;
    BoundedText<30> Programme_Description;
    BoundedText<1> Inconnu1;  // positions 8 to 10: one character carried as received
    BoundedText<1> Inconnu2;
    BoundedText<1> Inconnu3;
    BoundedText<8> No_Ambulance;
    BoundedText<8> No_Patrouille;
    BoundedText<10> Absence_Raison_Code;
    BoundedText<10> Absence_Type_Code;
    BoundedText<15> Absence_Accompagne_Par;
    BoundedText<10> Absence_Mode_Transport_Depart_Code;
    TCompositeTS Absence_Date_Retour_Prevue;
    BoundedText<10> Absence_Lieu_Destination_Code;
    BoundedText<10> Absence_Etablissement_destination_Code;
    BoundedText<10> Absence_Mode_Transport_Retour_Code;
    BoundedText<50> Absence_Remarque;
    BoundedText<10> Type_Chambre_Requis_Code;
    BoundedText<10> Etablissement_Provenance_Code;
    TCompositeTS Date_Arrivee_Urgence;
    BoundedText<10> Type_Soins_Intensifs_Code;
    // The reason sits at position 26, four places after the room type itself at 22. They are
    // separate members, and nothing here sets one from the other.
    BoundedText<10> Type_Chambre_Requis_Raison_Code;
    BoundedText<15> Medecin_Traitant_Groupe_Code;
    BoundedText<30> Medecin_Traitant_Groupe_Description;
    BoundedText<10> Numero_Inscription_Admission_Courante;
    TCompositeTS Date_Heure_Chambre_Requise;

    // Formats the number through FormatSetID into Set_ID and leaves the other members at their own
    // starting values. Being explicit, it keeps a plain int from turning into a segment unnoticed.
    explicit TSegment_ZV1_QAX(int NbreZV1) : Set_ID(FormatSetID(NbreZV1)) {}
    // Delegates with 0 so that a default segment gets its Set_ID through the same formatting as a
    // numbered one.
    TSegment_ZV1_QAX() : TSegment_ZV1_QAX(0) {}

    // Calls v once for each member, with its position and the field. Self is deduced, so the same
    // list can serve a const segment or one being filled. The number given to v states the place,
    // not the order of declaration: a new member also needs a call here, or a walk over the fields
    // will not meet it.
    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Lieu_Provenance_Code));
        v(3, QAX_FIELD(s.Lieu_Provenance_Decription));
        v(4, QAX_FIELD(s.Categorie_Programme_Code));
        v(5, QAX_FIELD(s.Categorie_Programme_Description));
        v(6, QAX_FIELD(s.Programme_Code));
        v(7, QAX_FIELD(s.Programme_Description));
        // These three stay listed although their names say nothing of their content: without the
        // calls, a character received at 8, 9 or 10 would have no member to go to.
        v(8, QAX_FIELD(s.Inconnu1));
        v(9, QAX_FIELD(s.Inconnu2));
        v(10, QAX_FIELD(s.Inconnu3));
        v(11, QAX_FIELD(s.No_Ambulance));
        v(12, QAX_FIELD(s.No_Patrouille));
        v(13, QAX_FIELD(s.Absence_Raison_Code));
        v(14, QAX_FIELD(s.Absence_Type_Code));
        v(15, QAX_FIELD(s.Absence_Accompagne_Par));
        v(16, QAX_FIELD(s.Absence_Mode_Transport_Depart_Code));
        v(17, QAX_FIELD(s.Absence_Date_Retour_Prevue));
        v(18, QAX_FIELD(s.Absence_Lieu_Destination_Code));
        v(19, QAX_FIELD(s.Absence_Etablissement_destination_Code));
        v(20, QAX_FIELD(s.Absence_Mode_Transport_Retour_Code));
        v(21, QAX_FIELD(s.Absence_Remarque));
        v(22, QAX_FIELD(s.Type_Chambre_Requis_Code));
        v(23, QAX_FIELD(s.Etablissement_Provenance_Code));
        v(24, QAX_FIELD(s.Date_Arrivee_Urgence));
        v(25, QAX_FIELD(s.Type_Soins_Intensifs_Code));
        v(26, QAX_FIELD(s.Type_Chambre_Requis_Raison_Code));
        v(27, QAX_FIELD(s.Medecin_Traitant_Groupe_Code));
        v(28, QAX_FIELD(s.Medecin_Traitant_Groupe_Description));
        v(29, QAX_FIELD(s.Numero_Inscription_Admission_Courante));
        v(30, QAX_FIELD(s.Date_Heure_Chambre_Requise));
    }
};

// Scheduling identifier of the visit, alone at position 10.
class TSegment_ZV2_QAX : public Segment<TSegment_ZV2_QAX> {
public:
    BoundedText<3> Name = "ZV2";
    BoundedText<10> Scheduling_Unique_ID;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        // Positions 1 to 9 have no member. In a line the identifier therefore stands after the
        // tenth bar, as in ZV2||||||||||A12.
        v(10, QAX_FIELD(s.Scheduling_Unique_ID));
    }
};

// Patient complement: identification numbers, family physician, language,
// occupation, living situation, record dates, death, confidentiality. Its set
// identifier comes only from its user or a received line.
class TSegment_ZI1 : public Segment<TSegment_ZI1> {
public:
    BoundedText<3> Name = "ZI1";
    BoundedText<4> Set_ID;
    BoundedText<20> NAM1;
    BoundedText<30> NAM1_Province_Code;
    BoundedText<30> NAM1_Province_Description;
    BoundedText<7> NAM1_Expiration;
    BoundedText<20> NAM2;
    BoundedText<30> NAM2_Province_Code;
    BoundedText<30> NAM2_Province_Description;
    BoundedText<30> Medecin_Famille_Code;
    BoundedText<30> Medecin_Description;
    BoundedText<7> Medecin_Licence;
    BoundedText<30> Langue_demandee_Code;
    BoundedText<30> Langue_demandee_Description;
    BoundedText<30> Occupation_Code;
    BoundedText<30> Occupation_Description;
    BoundedText<30> Situation_vie_Code;
    BoundedText<30> Situation_vie_Description;
    BoundedText<30> Lieu_Naissance_Code;
    BoundedText<10> NAM1_Exception_Code;
    BoundedText<12> Numero_aide_sociale;
    // In HL7 terms DT is a date and TS a time stamp: the two opening dates stop at the day, while
    // the last modification can carry a time as well.
    TCompositeDT Date_ouvertue_dossier_fiche;
    TCompositeDT Date_ouvertue_dossier;
    TCompositeTS Date_derniere_modification;
    BoundedText<10> Type_Deces_Code;
    BoundedText<10> Type_autopsie_Code;
    // A second, wider expiration text: 30 at position 26, against 7 for NAM1_Expiration at
    // position 5. The two are independent, so a change to one does not reach the other.
    BoundedText<30> NAM1_Expiration_Etendu;
    BoundedText<1> Dossier_Confidentiel;
    TCompositeDT Date_Statut_Immigrant;

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.NAM1));
        v(3, QAX_FIELD(s.NAM1_Province_Code));
        v(4, QAX_FIELD(s.NAM1_Province_Description));
        v(5, QAX_FIELD(s.NAM1_Expiration));
        v(6, QAX_FIELD(s.NAM2));
        v(7, QAX_FIELD(s.NAM2_Province_Code));
        v(8, QAX_FIELD(s.NAM2_Province_Description));
        v(9, QAX_FIELD(s.Medecin_Famille_Code));
        v(10, QAX_FIELD(s.Medecin_Description));
        v(11, QAX_FIELD(s.Medecin_Licence));
        v(12, QAX_FIELD(s.Langue_demandee_Code));
        v(13, QAX_FIELD(s.Langue_demandee_Description));
        v(14, QAX_FIELD(s.Occupation_Code));
        v(15, QAX_FIELD(s.Occupation_Description));
        v(16, QAX_FIELD(s.Situation_vie_Code));
        v(17, QAX_FIELD(s.Situation_vie_Description));
        v(18, QAX_FIELD(s.Lieu_Naissance_Code));
        v(19, QAX_FIELD(s.NAM1_Exception_Code));
        v(20, QAX_FIELD(s.Numero_aide_sociale));
        v(21, QAX_FIELD(s.Date_ouvertue_dossier_fiche));
        v(22, QAX_FIELD(s.Date_ouvertue_dossier));
        v(23, QAX_FIELD(s.Date_derniere_modification));
        v(24, QAX_FIELD(s.Type_Deces_Code));
        v(25, QAX_FIELD(s.Type_autopsie_Code));
        v(26, QAX_FIELD(s.NAM1_Expiration_Etendu));
        // The numbering jumps from 26 to 31, and positions 27 to 30 have no member. Closing the
        // gap would move the last two fields to other places in the line.
        v(31, QAX_FIELD(s.Dossier_Confidentiel));
        v(32, QAX_FIELD(s.Date_Statut_Immigrant));
    }
};

// Patient history flags and one further identifier.
class TSegment_ZI3 : public Segment<TSegment_ZI3> {
public:
    BoundedText<3> Name = "ZI3";
    BoundedText<4> Set_ID;
    // Each flag is one character and independent of the others: setting this one does not clear
    // those after it, so whoever fills the segment keeps the combination coherent.
    BoundedText<1> Antecedent_Aucun_Confirme;
    BoundedText<1> Antecedent_Information_ND;
    BoundedText<1> Antecedent_Diabete;
    BoundedText<1> Antecedent_HTA;
    BoundedText<1> Antecedent_Anticoagule;
    BoundedText<1> Antecedent_Autre_CH;
    BoundedText<75> Antecedent_Appartenance_Autre_CH;
    TCompositeCustomQAX Identifiant_Variable_Autre;

    // Only Set_ID depends on the argument; the flags and the identifier start empty-handed, at the
    // defaults of their types.
    explicit TSegment_ZI3(int Nbre) : Set_ID(FormatSetID(Nbre)) {}
    TSegment_ZI3() : TSegment_ZI3(0) {}

    template <class Self, class V>
    static void Fields(Self& s, V&& v) {
        v(0, QAX_FIELD(s.Name));
        v(1, QAX_FIELD(s.Set_ID));
        v(2, QAX_FIELD(s.Antecedent_Aucun_Confirme));
        v(3, QAX_FIELD(s.Antecedent_Information_ND));
        v(4, QAX_FIELD(s.Antecedent_Diabete));
        v(5, QAX_FIELD(s.Antecedent_HTA));
        v(6, QAX_FIELD(s.Antecedent_Anticoagule));
        v(7, QAX_FIELD(s.Antecedent_Autre_CH));
        v(8, QAX_FIELD(s.Antecedent_Appartenance_Autre_CH));
        // The only composite of this segment: its parts share position 9 instead of taking
        // positions of their own.
        v(9, QAX_FIELD(s.Identifiant_Variable_Autre));
    }
};

}  // namespace qax
