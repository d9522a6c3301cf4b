// libpq, loaded when the first PostgreSQL connection is made. A program that works on an SQLite file
// never loads it, nor the encryption, Kerberos and directory libraries it brings with it, so start-up
// stays fast, and a machine without libpq still runs everything but the PostgreSQL engine. It loads
// libpq and nothing else, and only by its fixed library name.
#pragma once
#include <libpq-fe.h>

#include <string>

namespace store::pg {

// The libpq functions the engine uses.
struct Library {
  decltype(&PQconninfoParse) conninfoParse;
  decltype(&PQconninfoFree) conninfoFree;
  decltype(&PQfreemem) freemem;
  decltype(&PQconnectdbParams) connectdbParams;
  decltype(&PQstatus) status;
  decltype(&PQdb) db;
  decltype(&PQsetClientEncoding) setClientEncoding;
  decltype(&PQfinish) finish;
  decltype(&PQreset) reset;
  decltype(&PQconnectionNeedsPassword) connectionNeedsPassword;
  decltype(&PQerrorMessage) errorMessage;
  decltype(&PQexecParams) execParams;
  decltype(&PQprepare) prepare;
  decltype(&PQexecPrepared) execPrepared;
  decltype(&PQclear) clear;
  decltype(&PQresultStatus) resultStatus;
  decltype(&PQresultErrorField) resultErrorField;
  decltype(&PQntuples) ntuples;
  decltype(&PQnfields) nfields;
  decltype(&PQcmdTuples) cmdTuples;
  decltype(&PQcmdStatus) cmdStatus;
  decltype(&PQgetvalue) getvalue;
  decltype(&PQgetlength) getlength;
  decltype(&PQgetisnull) getisnull;
  decltype(&PQsetNoticeProcessor) setNoticeProcessor;
};

// The library, loaded on the first call; nullptr when it cannot be loaded, and then `why` (when
// given) says why.
const Library* library(std::string* why = nullptr);

}  // namespace store::pg
