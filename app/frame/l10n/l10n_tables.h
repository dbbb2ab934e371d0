#pragma once

#include "frame/l10n/text_table.h"

// The built-in translation tables, generated from frame/l10n/tables/*.json at build
// time (cmake/l10n_tables.py names their columns).
namespace zarn::l10n_tables {

extern const ZarnTextTable kLanguages;        // code, name, english, dir
extern const ZarnTextTable kRouter;           // key, phrase
extern const ZarnTextTable kKeys52Keys;       // key
extern const ZarnTextTable kKeys52;           // language, one column per key
extern const ZarnTextTable kKeys8Keys;        // key
extern const ZarnTextTable kKeys8;            // language, one column per key
extern const ZarnTextTable kKeys14Keys;       // key
extern const ZarnTextTable kKeys14Columns;    // key of each column of kKeys14
extern const ZarnTextTable kKeys14;           // language, one column per kKeys14Columns key
extern const ZarnTextTable kKeys100Keys;      // key
extern const ZarnTextTable kKeys100;          // key, language, text
extern const ZarnTextTable kDynamicSentences; // sentence
extern const ZarnTextTable kDynamic;          // language, one column per sentence

} // namespace zarn::l10n_tables
