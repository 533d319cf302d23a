#pragma once
// How a record buffer maps onto a row of the records table: the field
// columns, the BLOB sort key of each key, and the table definitions.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/record_file.h"
#include "platform/files/sqlite_util.h"

namespace files::detail {

constexpr std::size_t kRecnoBytes = 4;

// The key value of key `key` built from the buffer's component fields: the
// bytes of a STRING with a-z folded to A-Z (full width), a SHORT as two
// big-endian bytes with the sign bit flipped. Byte order equals key order.
std::string key_value(const FileDef& def, const void* buffer, int key);

// The stored sort key: the key value, followed by the record number (four
// big-endian bytes) for a key with duplicates, so that every sort key is unique
// and equal values follow record-number order.
std::string sort_key(const FileDef& def, const void* buffer, int key, std::int64_t recno);

// True when a stored sort key carries exactly this key value.
bool has_value(std::string_view sort_key, std::string_view value);

// Column names: "recno", the field names, then "key_<NAME>" per key.
std::string key_column(const FileDef& def, int key);
std::string field_columns(const FileDef& def);  // "JOBNO, ITEM, ..."

// Binds the buffer's fields to parameters first, first+1, ... ASCII text is
// bound without a copy. REQUIRES: the buffer stays unchanged until st is reset.
void bind_fields(Statement& st, int first, const FileDef& def, const void* buffer);
// Reads the fields from columns first, first+1, ... into the buffer.
void read_fields(const Statement& st, int first, const FileDef& def, void* buffer);
// Every STRING field to blanks, every number to 0.
void blank_fields(const FileDef& def, void* buffer);

// The statements that make the tables of an empty file in schema `schema`.
std::string create_tables_sql(const FileDef& def, const std::string& schema);
// Names of the indexes that carry the keys other than the first and the record numbers.
std::string key_index_name(const FileDef& def, int key);
constexpr const char* kRecnoIndex = "records_recno";

// A text describing the record layout and keys, stored in the file and compared at OPEN.
std::string layout_signature(const FileDef& def);

// Marks a data file as ours (PRAGMA application_id) and its table layout version.
constexpr std::int32_t kApplicationId = 0x54415652;  // "TAVR"
constexpr int kFormatVersion = 1;

}  // namespace files::detail
