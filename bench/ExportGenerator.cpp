/*
 * Builds HL7 test data whose content depends only on the message number, so two runs with the same
 * count give the same bytes. WriteExport cuts the messages into batches and has AppendMessage add
 * each one to a text buffer, which goes to the stream once per batch. AppendMessage picks the
 * trigger from the number, then calls the MessageWriter methods in the order the segments must
 * appear. WriteExportFile puts the same output in a file, while ManyObservationsMessage builds its
 * single message separately.
 */
#include "ExportGenerator.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace qax::bench {

namespace {

constexpr std::uint64_t kBatchSize = 500;
constexpr const char* kNow = "20240315143005";

// The trigger of message i: a fixed cycle of 100 with the profile's mix.
const char* TriggerOf(std::uint64_t i) {
    const std::uint64_t k = i % 100;
    if (k < 38) return "A08";
    if (k < 54) return "A01";
    if (k < 68) return "A03";
    if (k < 84) return "S12";
    if (k < 92) return "A31";
    if (k < 96) return "A45";
    return "A47";
}

// Appends the segments of one message to a buffer owned by the caller, which must outlive the
// writer. Each method adds whole lines at the end, so the order of the calls is the order of the
// segments.
class MessageWriter {
public:
    // Message 50007 gets id 1050007 and old id 900007. Old ids stay between 900000 and 949999,
    // below every id, so a merge never names its own patient; they repeat every 50,000 messages.
    MessageWriter(std::string& out, std::uint64_t i) : out_(out), i_(i) {
        id_ = std::to_string(1000000 + i);
        old_id_ = std::to_string(900000 + i % 50000);
    }

    // Every segment goes through here, so this is the one place that sets the line break.
    void Line(const std::string& line) {
        out_ += line;
        out_ += "\r\n";
    }

    void Header(const char* code, const char* trigger) {
        // The first literal is wrapped in std::string because two plain char pointers cannot be
        // joined with +. Message 42 as an A08 carries ADT^A08 and the control id TVX1000042.
        Line(std::string("MSH|^~\\&|TARVEX|0001|PLOMEX|RWB|") + kNow + "||" + code + "^" + trigger +
             "|TVX" + id_ + "|P|2.3|||AL|NE|CA|8859/1");
    }
    void Event(const char* trigger) {
        Line(std::string("EVN|") + trigger + "|" + kNow +
             "|20240315150000|01|OP1234^Tremblay^Marie-\xC8ve^^^^^^0001|20240315142900");
    }
    // Accented letters are written as single Windows-1252 bytes. A \x escape takes in every hex
    // digit that follows, so a literal must be broken where the next letter is a to f: "Qu\xE9"
    // and "bec" are separate, or the b, e and c would join the escape. Keep these breaks when
    // editing the texts here and below.
    void Patient() {
        Line("PID|0001|" + id_ + "^^^^MR^0001|" + id_ + "^^^HOSP^MR^0001|" + id_ +
             "^^^CH2^MR^0002~GAGF5604121" + std::to_string(i_ % 10) +
             "^^^RAMQ^NAM^0001|Gagn\xE9^Fran\xE7ois^Joseph^^M.^^L|Bouchard^H\xE9l\xE8ne|"
             "19560412083000|M|Gagnon^Frank^^^^^A|1|1234 rue Principale^App 3^Qu\xE9"
             "bec^QC^G1R 2B5^CA^H^^24~C.P. 456^^L\xE9vis^QC^G6V 4Z2^CA^M|24|"
             "(418)555-0123^PRN^PH^^1^418^5550123|(418)555-9876^WPN^PH^^1^418^5559876|"
             "FR^Fran\xE7"
             "ais|M^Mari\xE9|CAT^Catholique|V" +
             id_ +
             "^^^^AN^0001|GAGF56041219|||1|Qu\xE9"
             "bec|N|1|CA^Canada||CA|20240101");
    }
    void NextOfKin() {
        Line(
            "NK1|0001|Gagn\xE9^Louise^Marie^^Mme^^L|CJ^Conjointe|1234 rue Principale^App 3^Qu\xE9"
            "bec^QC^G1R 2B5^CA^H|(418)555-0123^PRN^PH|(418)555-4444^WPN^PH|C^Personne \xE0"
            " contacter en cas d'urgence");
    }
    // Writes PV1 and PV2 together. The visit number is V followed by the id, the same as in the
    // patient's PID line.
    void Visit(const char* patient_class) {
        Line(std::string("PV1|0001|") + patient_class +
             "|MED^204^B^0001^^^^^2e \xE9tage nord|U|||123456^Roy^Paul^^^Dr^^^0001|"
             "234567^C\xF4t\xE9^Julie^^^Dre|345678^Pelletier^Andr\xE9^^^Dr|MED|||R|7|A||"
             "123456^Roy^Paul^^^Dr|I|V" +
             id_ + "^^^^VN^0001|01|||||||||||||||||||0001||||||" + kNow + "|20240320110000");
        Line(
            "PV2||PRI^Chambre priv\xE9"
            "e|DIAB^Diab\xE8te de type 2 d\xE9"
            "compens\xE9|"
            "MED^Transfert en m\xE9"
            "decine||||20240315|||||||||||||||N");
    }
    void SiteVisit() {
        Line(
            "ZV1|0001|DOM^Domicile|MED^M\xE9"
            "decine|PMI^Programme de m\xE9"
            "decine interne|"
            "MI^M\xE9"
            "decine interne g\xE9n\xE9rale|||||A12345|P678||||||||||PRI|0001");
        Line("ZV2|||||||||||SCH" + id_);
    }
    void SitePatient() {
        Line(
            "ZI1|0001|GAGF56041219|QC^Qu\xE9"
            "bec|202612|||234567^C\xF4t\xE9^Julie|"
            "1234567|FR^Fran\xE7"
            "ais|2211^Enseignant au secondaire|SEUL^Vit seul \xE0 "
            "domicile|QC|||20010517|19980303|" +
            std::string(kNow));
        Line("ZI3|0001|N|N|O|O|N|N|||");
    }
    void Diagnosis() {
        Line(
            "DG1|0001|I|E11.9^Diab\xE8te sucr\xE9 de type 2 sans complication^I10|Diab\xE8te "
            "de type 2|" +
            std::string(kNow) + "|A|||||||||1|123456^Roy^Paul^^^Dr");
    }
    // The three values differ in shape: ARO has 7 components, AR2 has 9, with an episode number
    // made from the id, and OAC has 8 with two dates at the end.
    void Observations() {
        Line(
            "OBX|0001|CE|ARO^Alerte organisme^L||SARM^Staphylococcus aureus r\xE9sistant "
            "\xE0 la m\xE9thicilline^O^N^N^20241231^Isolement de contact requis pour toute la "
            "dur\xE9"
            "e du s\xE9jour||||||F|" +
            std::string(kNow));
        Line(
            "OBX|0002|CE|AR2^Alerte organisme \xE9pisode^L||ERV^Ent\xE9rocoque r\xE9sistant "
            "\xE0 la vancomycine^N^O^N^20241231^Surveillance hebdomadaire^E" +
            id_ + "^ACTIF||||||F|" + std::string(kNow));
        Line(
            "OBX|0003|CE|OAC^Ant\xE9"
            "c\xE9"
            "dent^L||123456789^HTA^Hypertension "
            "art\xE9rielle^MED^Ant\xE9"
            "c\xE9"
            "dent m\xE9"
            "dical^Suivi en clinique externe "
            "de cardiologie^20200101^20230101||||||F|" +
            std::string(kNow));
    }
    // Carries the old id where the PID line before it carries the new one: message 96, an A47, has
    // 900096 here and 1000096 in PID.
    void Merge() {
        Line("MRG|" + old_id_ + "^^^HOSP^MR^0001|" + old_id_ + "^^^CH2^MR^0002|V" + old_id_ +
             "^^^^AN^0001||V" + old_id_ + "^^^^VN^0001||Gagn\xE9^Fran\xE7ois^J");
    }
    void Schedule() {
        Line("SCH|" + id_ + "^TARVEX|" + id_ +
             "^PLOMEX||||RDV^Rendez-vous|SUIVI^Suivi "
             "diab\xE8te|ROUTINE^Routine|30|MIN|^^30^20240320090000^20240320093000|"
             "123456^Roy^Paul|(418)555-2000|||234567^C\xF4t\xE9^Julie|(418)555-2001||"
             "CLIN^101^^0001|||BOOKED^R\xE9serv\xE9");
        Line("ZS1|0001|D" + id_ +
             "|0001|123456|Roy, Paul|1234567|(418)555-3000|221|"
             "RAMQ|R\xE9gie de l'assurance maladie");
        Line(
            "NTE|0001|L|Apporter la liste des m\xE9"
            "dicaments et le carnet de glyc\xE9mies|RE");
    }
    // The resource lines repeat the start and the 30 minutes of the SCH line, so the appointment
    // is consistent throughout.
    void Resources() {
        Line("RGS|0001|A");
        Line("AIS|0001|A|CONS^Consultation de suivi en endocrinologie|20240320090000|||30|MIN");
        Line(
            "AIG|0001|A|123456^Roy^Paul|MD^M\xE9"
            "decin traitant||||20240320090000|||30|MIN");
        Line(
            "AIL|0001|A|CLIN^101^^0001^^^^^Clinique externe d'endocrinologie|CLIN^Clinique||"
            "20240320090000|||30|MIN");
        Line(
            "AIP|0001|A|123456^Roy^Paul^^^Dr|MD^M\xE9"
            "decin||20240320090000|||30|MIN");
    }

private:
    std::string& out_;
    std::uint64_t i_;
    std::string id_;
    std::string old_id_;
};

void AppendMessage(std::string& out, std::uint64_t i) {
    MessageWriter m(out, i);
    const std::string trigger = TriggerOf(i);
    // S12 is a SIU message: it has no EVN, and its SCH, ZS1 and NTE lines come before the patient.
    // It makes 14 lines in all.
    if (trigger == "S12") {
        m.Header("SIU", "S12");
        m.Schedule();
        m.Patient();
        m.Visit("O");
        m.SiteVisit();
        m.Resources();
        return;
    }
    m.Header("ADT", trigger.c_str());
    m.Event(trigger.c_str());
    m.Patient();
    // Merges are the shortest messages, 6 lines, with MRG between PID and PV1.
    if (trigger == "A45" || trigger == "A47") {
        m.Merge();
        m.Visit("I");
        return;
    }
    // A31 leaves out NK1 and ends with three OBX lines, 12 lines in all; A08, A01 and A03 have NK1
    // and end with DG1, 11 lines.
    if (trigger != "A31") m.NextOfKin();
    m.Visit("I");
    m.SiteVisit();
    m.SitePatient();
    if (trigger == "A31") {
        m.Observations();
    } else {
        m.Diagnosis();
    }
}

}  // namespace

void WriteExport(std::ostream& out, std::uint64_t messages) {
    std::string text;
    for (std::uint64_t first = 0; first < messages; first += kBatchSize) {
        // The last batch may be short: 1,200 messages give batches of 500, 500 and 200, each with
        // its own count in BTS. With zero messages nothing is written, not even a BHS line.
        const std::uint64_t count = std::min(kBatchSize, messages - first);
        text = std::string("BHS|^~\\&|TARVEX|0001|PLOMEX|RWB|") + kNow + "\r\n";
        for (std::uint64_t i = first; i < first + count; ++i) AppendMessage(text, i);
        text += "BTS|" + std::to_string(count) + "\r\n";
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

std::uint64_t WriteExportFile(const std::string& path, std::uint64_t messages) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    WriteExport(out, messages);
    // The stream buffers its output, so a write error may only appear on flushing; the check below
    // must come after it. As the file was truncated on opening, the end position is also its size.
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + path);
    return static_cast<std::uint64_t>(out.tellp());
}

std::string ManyObservationsMessage(int observations) {
    std::string text =
        "MSH|^~\\&|APP|FAC|REC|RFAC|20240101120000||ADT^A31|M1|P|2.3\r"
        "EVN|A31|20240101120000\rPID|1||123456^^^HOSP^MR||DOE^JOHN\r";
    // The kinds take turns by i % 3. For i = 4 the line is OBX|5 with kind AR2 and the text
    // "numero 4": the segment number counts from 1, the text from 0. With no observations only
    // MSH, EVN and PID remain.
    const char* kinds[] = {"ARO^Alerte organisme^L", "AR2^Alerte organisme episode^L",
                           "OAC^Antecedent^L"};
    for (int i = 0; i < observations; ++i) {
        text += "OBX|" + std::to_string(i + 1) + "|CE|" + kinds[i % 3] +
                "||SARM^Staphylococcus aureus resistant numero " + std::to_string(i) +
                " a la methicilline, isolement requis^O^N^N^20241231||||||F|20240101120000\r";
    }
    return text;
}

}  // namespace qax::bench
