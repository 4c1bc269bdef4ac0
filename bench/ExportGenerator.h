// A realistic export file of the site's profile, for the benchmarks: batches of
// 500 messages between BHS and BTS lines, Windows-1252, CR LF line breaks.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace qax::bench {

// Writes `messages` messages (about 1.7 KB each): mostly A08, A01, A03 and S12,
// some A31 with observations of each value class, A45 and A47 with MRG.
void WriteExport(std::ostream& out, std::uint64_t messages);

// Writes the export to a file; returns its size in bytes.
std::uint64_t WriteExportFile(const std::string& path, std::uint64_t messages);

// One A31 message of `observations` OBX lines of three kinds, each with a value
// the profile cuts (about 130 bytes a line), lines ended by CR.
std::string ManyObservationsMessage(int observations);

}  // namespace qax::bench
