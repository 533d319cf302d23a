#pragma once
// How a record buffer maps onto a row of the records table: the field
// columns, the BLOB sort key of each key, and the table definitions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/record_file.h"
#include "platform/files/sqlite_util.h"

namespace files::detail {

constexpr std::size_t kRecnoBytes = 4;

// True when a stored sort key carries exactly this key value.
bool has_value(std::string_view sort_key, std::string_view value);

// Column names: "recno", the stored field columns, then "key_<NAME>" per key.
std::string key_column(const FileDef& def, int key);

// The records are stored in the table record_rows: the record number, one
// TEXT column `text_fields` holding every STRING field at full width, one
// after another in record order, without the blanks that end the last ones
// (present when the record has STRING fields); then each SHORT and REAL field
// in a column of its own name; then the sort keys. A row is read with few
// columns that way, which is what a scan costs. The view `records` shows
// each record with every field as a readable column of its own.
constexpr const char* kRowsTable = "record_rows";
constexpr const char* kTextFields = "text_fields";

class RowCodec {
 public:
  explicit RowCodec(const FileDef& def);

  // The stored field columns in order: text_fields, ITEM, SUB, ...
  const std::vector<std::string>& columns() const { return columns_; }
  int column_count() const { return static_cast<int>(columns_.size()); }
  std::string column_list() const;  // "text_fields, ITEM, SUB, ..."
  // The bytes a record buffer spans, as far as its fields reach.
  std::size_t buffer_size() const { return buffer_size_; }

  // Binds the buffer's fields to parameters first, first+1, ... Plain ASCII
  // text is bound without a copy: the codec must not bind again until st is reset.
  void bind(Statement& st, int first, const void* buffer);
  // Reads the stored field columns first, first+1, ... into the buffer.
  void read(const Statement& st, int first, void* buffer) const;

  // The key value of key `key` built from the buffer's component fields: the
  // bytes of a STRING with a-z folded to A-Z (full width), a SHORT as two and
  // a LONG as four big-endian bytes with the sign bit flipped. Byte order
  // equals key order.
  void key_value(const void* buffer, int key, std::string& out) const;
  std::string key_value(const void* buffer, int key) const;
  // The stored sort key: the key value, followed by the record number (four
  // big-endian bytes) for a key with duplicates, so that every sort key is
  // unique and equal values follow record-number order.
  void sort_key(const void* buffer, int key, std::int64_t recno, std::string& out) const;

 private:
  struct Run {  // STRING fields side by side in the buffer
    std::size_t offset;
    std::size_t width;
  };
  struct KeyPart {
    std::size_t offset;
    std::size_t width;  // 2 for a SHORT, 4 for a LONG, 8 for a REAL
    FieldType type;
  };
  struct KeyPlan {
    std::vector<KeyPart> parts;
    std::size_t size;
    bool duplicates;
  };
  void read_texts(std::string_view text, void* buffer) const;

  std::vector<std::string> columns_;
  std::vector<const FieldDef*> texts_;    // the STRING fields, in order
  std::vector<Run> runs_;                 // the same, neighbours joined
  std::vector<const FieldDef*> numbers_;  // the SHORT and REAL fields, in order
  std::vector<KeyPlan> keys_;
  std::string scratch_;                   // text_fields as last bound
  std::size_t buffer_size_ = 0;
};

// Every STRING field to blanks, every number to 0.
void blank_fields(const FileDef& def, void* buffer);

// The statements that make the tables of an empty file in schema `schema`.
std::string create_tables_sql(const FileDef& def, const std::string& schema);
// The statements that bring a file of format 1 to this format, keeping its records.
std::string upgrade_from_1_sql(const FileDef& def, const std::string& schema);
// Names of the indexes that carry the keys other than the first and the record numbers.
std::string key_index_name(const FileDef& def, int key);
constexpr const char* kRecnoIndex = "records_recno";

// A text describing the record layout and keys, stored in the file and compared at OPEN.
std::string layout_signature(const FileDef& def);

// Marks a data file as ours (PRAGMA application_id) and its table layout version.
constexpr std::int32_t kApplicationId = 0x54415652;  // "TAVR"
constexpr int kFormatVersion = 2;  // 2: STRING fields in text_fields

}  // namespace files::detail
