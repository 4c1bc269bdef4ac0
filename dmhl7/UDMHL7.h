// HL7 messages and the data module.
#pragma once

#include "DMHL7.h"
#include "HL7FileScan.h"
#include "Message.h"
#include "UHL7.h"
