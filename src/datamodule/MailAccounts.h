#pragma once

class TDataModule1;

// Loading the data module's mail clients from the current account records. The fetch and every send path call
// these and nothing else to set up a client.
namespace MailAccounts {
// `SendClient` from the current SMTP record: server, port (25, or 465 for "TLS from the start", when empty),
// user ID, clear password, `Security`, the account's description for errors, "ConnectionTimeOut" as the connect
// time-out, "TrustedCAFile", and the transcript file "Logs/SMTPEmailLog.txt" when none is set. Throws EMailError
// when the stored password cannot be read.
void loadSendClient(TDataModule1& dataModule);
// `POPClient` from the current Pop3 record, alike (port 110, or 995), transcript "Logs/POP3EmailLog.txt".
void loadPOPClient(TDataModule1& dataModule);
} // namespace MailAccounts
