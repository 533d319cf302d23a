// The statements an open file runs, prepared once as it opens: per key the
// stepping, finding and marking ones of the cursor and of DELETE, and the
// INSERT, the UPDATEs (one per set of changed keys) and the number keeping
// of the writes.
#include <cassert>

#include "platform/files/record_file_impl.h"

namespace files {

using detail::Statement;

void RecordFile::Impl::prepare_statements() {
  sqlite3* c = db();
  const std::string rows_table = table();
  const std::string fields = codec.column_list();
  const int nk = static_cast<int>(def.keys.size());
  assert(nk >= 1 && static_cast<std::size_t>(nk) <= detail::kMaxKeys);
  std::string key_list;
  for (int k = 0; k < nk; ++k) key_list += (k ? ", " : "") + detail::key_column(def, k);
  // The stepping statements leave the sort keys out: a record read builds
  // them again from its fields, and every column read costs a scan time.
  const std::string rows = "SELECT recno, " + fields + " FROM " + rows_table;
  const std::string rows_with_keys =
      "SELECT recno, " + fields + ", " + key_list + " FROM " + rows_table;
  reading.keys.clear();
  reading.keys.resize(def.keys.size());
  writing.keys.clear();
  writing.keys.resize(def.keys.size());
  for (int k = 0; k < nk; ++k) {
    const std::string key = detail::key_column(def, k);
    const std::string marks = "SELECT recno, " + key + " FROM " + rows_table;
    ReadStatements::Key& r = reading.keys[k];
    r.forward_from = Statement(c, rows + " WHERE " + key + " >= ?1 ORDER BY " + key);
    r.backward_all = Statement(c, rows + " ORDER BY " + key + " DESC");
    r.backward_to = Statement(c, rows + " WHERE " + key + " <= ?1 ORDER BY " + key + " DESC");
    r.backward_before = Statement(c, rows + " WHERE " + key + " < ?1 ORDER BY " + key + " DESC");
    r.find = Statement(c, rows_with_keys + " WHERE " + key + " >= ?1 ORDER BY " + key + " LIMIT 1");
    r.first = Statement(c, marks + " ORDER BY " + key + " LIMIT 1");
    r.last = Statement(c, marks + " ORDER BY " + key + " DESC LIMIT 1");
    WriteStatements::Key& w = writing.keys[k];
    w.before = Statement(c, marks + " WHERE " + key + " < ?1 ORDER BY " + key + " DESC LIMIT 1");
    w.after = Statement(c, marks + " WHERE " + key + " > ?1 ORDER BY " + key + " LIMIT 1");
    w.exists = Statement(c, "SELECT 1 FROM " + rows_table + " WHERE " + key + " = ?1");
    const std::string in_run = " WHERE " + key + " BETWEEN ?1 AND ?2";
    w.run_free =
        Statement(c, "INSERT INTO " + held.schema + ".free_recnos(recno) SELECT recno FROM " +
                         rows_table + in_run + " ORDER BY " + key);
    w.run_first = Statement(c, "SELECT recno, " + key + " FROM " + rows_table + in_run +
                                   " ORDER BY " + key + " LIMIT ?3");
    w.run_remove = Statement(c, "DELETE FROM " + rows_table + in_run);
  }
  reading.by_recno = Statement(c, rows_with_keys + " WHERE recno = ?1");
  reading.share = Statement(c, "SELECT id FROM " + held.schema + ".file_info WHERE id = 1");
  prepare_writes(fields, key_list);
}

// Parameters of the writes: ?1 the record number (INSERT), then the fields,
// then one sort key per key; the UPDATE's record is named by the last.
void RecordFile::Impl::prepare_writes(const std::string& fields, const std::string& key_list) {
  sqlite3* c = db();
  const std::string rows_table = table();
  const int nf = stored_fields;
  const int nk = static_cast<int>(def.keys.size());
  std::string field_params;
  std::string field_sets;
  std::string key_params;
  for (int i = 0; i < nf; ++i) {
    field_params += ", ?" + std::to_string(i + 2);
    field_sets += (i ? ", " : "") + codec.columns()[i] + " = ?" + std::to_string(i + 2);
  }
  for (int k = 0; k < nk; ++k) key_params += ", ?" + std::to_string(nf + 2 + k);
  const std::string first_key = detail::key_column(def, 0);
  writing.insert = Statement(c, "INSERT INTO " + rows_table + "(recno, " + fields + ", " +
                                    key_list + ") VALUES(?1" + field_params + key_params + ")");
  writing.updates.clear();
  for (unsigned changed = 0; changed < (1u << nk); ++changed) {
    std::string key_sets;
    for (int k = 0; k < nk; ++k)
      if (changed & (1u << k))
        key_sets += ", " + detail::key_column(def, k) + " = ?" + std::to_string(nf + 2 + k);
    writing.updates.emplace_back(c, "UPDATE " + rows_table + " SET " + field_sets + key_sets +
                                        " WHERE " + first_key + " = ?" +
                                        std::to_string(nf + 2 + nk));
  }
  writing.remove = Statement(c, "DELETE FROM " + rows_table + " WHERE " + first_key + " = ?1");
  writing.remove_all = Statement(c, "DELETE FROM " + rows_table);
  const std::string free_list = held.schema + ".free_recnos";
  writing.free_last =
      Statement(c, "SELECT seq, recno FROM " + free_list + " ORDER BY seq DESC LIMIT 1");
  writing.free_take = Statement(c, "DELETE FROM " + free_list + " WHERE seq = ?1");
  writing.free_push = Statement(c, "INSERT INTO " + free_list + "(recno) VALUES(?1)");
  std::string many = "INSERT INTO " + free_list + "(recno) VALUES(?1)";
  for (int i = 2; i <= detail::kFreeBatch; ++i) many += ", (?" + std::to_string(i) + ")";
  writing.free_push_batch = Statement(c, many);
  const std::string info = held.schema + ".file_info";
  writing.info = Statement(c, "SELECT highest_recno, record_count FROM " + info + " WHERE id = 1");
  writing.info_write =
      Statement(c, "UPDATE " + info + " SET highest_recno = ?1, record_count = ?2 WHERE id = 1");
  // A write statement takes the write lock as it starts, whatever it changes.
  writing.lock = Statement(c, "UPDATE " + info + " SET highest_recno = highest_recno WHERE 0");
  if (!def.counter.empty()) {
    writing.counter_take =
        Statement(c, "UPDATE " + info + " SET " + def.counter + " = " + def.counter +
                         " + 1 WHERE id = 1 RETURNING " + def.counter);
  }
}

}  // namespace files
