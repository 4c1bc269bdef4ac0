/*
 * Offers file reading and socket control behind one object. The three file methods run their work
 * inside Guarded, so they return an empty string on success and the error's text otherwise, and
 * hand their results back through reference parameters. The socket methods are not guarded.
 */
#include <qaxhl7/DMHL7.h>

#include <exception>
#include <vector>

#include <qaxhl7/Errors.h>
#include <qaxhl7/GroupMessage.h>
#include <qaxhl7/HL7FileScan.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/Messages_Ack.h>

namespace qax {

TDMHL7* DMHL7 = nullptr;

namespace {

// Runs `operation`, turning any error into its message text.
template <class Operation>
std::string Guarded(Operation&& operation) {
    // CurrentErrorText has to be called inside the handler, while the exception is still the
    // current one.
    try {
        operation();
        return {};
    } catch (...) {
        return CurrentErrorText();
    }
}

}  // namespace

std::string TDMHL7::ExtractMessage_Control_Tarvexdale_File(const std::string& NomFichier,
                                                           std::string& Message_Control) {
    return Guarded([&] {
        HL7FileScan scan(NomFichier);
        std::string header_line;
        // A file without a header is not an error: the result is empty and Message_Control keeps
        // the value the caller gave it.
        if (!scan.NextHeader(header_line)) return;
        TMessage header_only;
        header_only.Header.LireSegment(header_line);
        Message_Control = header_only.Header.Message_Control.str();
    });
}

std::string TDMHL7::LireFichier_Tarvexdale(const std::string& NomFichier,
                                           TGroupMessage& ListeMessage, TKeyedList* MaxLongeur) {
    return Guarded([&] {
        MessageReader reader(NomFichier, MaxLongeur);
        std::unique_ptr<TMessage> message;
        try {
            while (reader.Next(message)) ListeMessage.GMess.push_back(std::move(message));
        } catch (...) {
            // The message being read stays, as far as it was read.
            if (message) ListeMessage.GMess.push_back(std::move(message));
            // Rethrown so that Guarded can return its text; the messages read before the error
            // stay in the list.
            throw;
        }
    });
}

std::string TDMHL7::Extract_Patient_Tarvexdale_File(const std::string& NomFichier,
                                                    const std::string& NoEtablissement,
                                                    ListeCompositeCX& ListeNom) {
    return Guarded([&] {
        HL7FileScan scan(NomFichier);
        MessageLines message;
        // Only the first message of the file is looked at.
        if (!scan.Next(message)) return;
        TMessage_PID patient;
        patient.ReadLineViews(message);
        // Copies the ID alone, and only for the wanted facility, so the entries added carry no
        // facility.
        auto keep = [&](const TCompositeCX& identifier) {
            if (identifier.Assigning_Facility == NoEtablissement) {
                ListeNom.Add().ID = identifier.ID;
            }
        };
        keep(patient.Patient.Patient_Identifier_List);
        for (const TCompositeCX& alternate : patient.Patient.Alternate_Patient_ID) keep(alternate);
    });
}

void TDMHL7::ConnectSocket() {
    IdTCPClient1.Connect();
}

void TDMHL7::DisconnectSocket() noexcept {
    // The test makes a second call, or one without a connection, do nothing.
    if (IdTCPClient1.Connected()) IdTCPClient1.Disconnect();
}

}  // namespace qax
