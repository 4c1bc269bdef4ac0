// HL7 messages and the data module.
#pragma once

#include <qaxhl7/DMHL7.h>
#include <qaxhl7/GroupMessage.h>
#include <qaxhl7/HL7FileScan.h>
#include <qaxhl7/Listener.h>
#include <qaxhl7/Message.h>
#include <qaxhl7/MessageFiles.h>
#include <qaxhl7/MessageRegistry.h>
#include <qaxhl7/Messages_Ack.h>
#include <qaxhl7/Messages_Admin.h>
#include <qaxhl7/Messages_Scheduling.h>
#include <qaxhl7/Mllp.h>
#include <qaxhl7/Survey.h>
#include <qaxhl7/Transport.h>
#include <qaxhl7/UHL7.h>
