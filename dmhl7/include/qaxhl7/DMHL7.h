// TDMHL7, the HL7 data module: file and transport operations offered to the
// window, the command line and other code. Its file operations never let an error
// out: they return the error's text, and an empty text on success. Opening the
// connection raises the client's ESocketError, for its caller to report.
#pragma once

#include <string>

#include <qaxhl7/CodedTypes.h>
#include <qaxhl7/Transport.h>

namespace qax {

class TGroupMessage;
class TKeyedList;

// Identifiers handed to the caller, who owns them.
using ListeCompositeCX = List<TCompositeCX>;

class TDMHL7 {
public:
    // Reads the message control id (MSH-10) of the file's first message into
    // `Message_Control`. Leaves `Message_Control` as passed when the file yields
    // no message or the call fails. Returns "" on success (identifier found or
    // not), else the error's text.
    std::string ExtractMessage_Control_Tarvexdale_File(const std::string& NomFichier,
                                                       std::string& Message_Control);

    // Reads every message of the file, in order, appending each to
    // `ListeMessage`: an object of the class its trigger event names, or a bare
    // message with its header for a trigger without one. With `MaxLongeur`,
    // each message also feeds the length survey. An error stops the reading and
    // its text is returned; the messages read before it stay in the group, the
    // one being read included.
    std::string LireFichier_Tarvexdale(const std::string& NomFichier, TGroupMessage& ListeMessage,
                                       TKeyedList* MaxLongeur);

    // Appends to `ListeNom`, for each patient identifier of the file's first
    // message whose assigning facility is `NoEtablissement` exactly, a new
    // TCompositeCX holding only its ID: PID-3 first, then each PID-4 repetition
    // in order. The rest of the file is not read. Returns "" on success, else
    // the error's text; identifiers appended before an error stay.
    std::string Extract_Patient_Tarvexdale_File(const std::string& NomFichier,
                                                const std::string& NoEtablissement,
                                                ListeCompositeCX& ListeNom);

    // The program's connection to the interface engine; its settings (Host, Port,
    // time-outs, SendDelay) may be changed before ConnectSocket.
    TTcpClient IdTCPClient1;

    // Opens IdTCPClient1 to its Host:Port; raises its ESocketError when it cannot
    // (a connection already open included).
    void ConnectSocket();
    // Closes IdTCPClient1 when it is connected.
    void DisconnectSocket() noexcept;
};

// The program-wide data module; set by the program that creates it.
extern TDMHL7* DMHL7;

}  // namespace qax
