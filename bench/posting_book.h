#pragma once
// The book of the posting and undo benchmarks: `costs` job cost records
// (jobs of 40) and `transactions` transactions spread over them by a fixed
// sequence, written in one group into an App's files.
#include <cstdint>
#include <cstdio>

#include "data/app.h"

namespace bench {

inline void write_pending(data::App& app, long costs, long transactions) {
  const char* types[] = {"E", "L", "M", "S"};
  auto key = [&](long n, auto& job, int16_t& item, int16_t& sub, auto& type) {
    char text[16];
    std::snprintf(text, sizeof text, "J%04ld", n / 40);
    job = text;
    item = static_cast<int16_t>((n / 4) % 10 + 1);
    sub = 1;
    type = types[n % 4];
  };
  files::Group group(app.fs);
  for (long n = 0; n < costs; ++n) {
    app.JOBCOST.blank();
    key(n, app.COS.JOBNO, app.COS.ITEM, app.COS.SUB, app.COS.TYPE);
    app.COS.DESCR = "COST ITEM";
    app.JOBCOST.add();
  }
  unsigned long x = 12345;
  for (long n = 0; n < transactions; ++n) {
    x = x * 6364136223846793005UL + 1442695040888963407UL;
    app.JOBTRANS.blank();
    key(static_cast<long>((x >> 33) % costs), app.TRN.TJOBNO, app.TRN.TITEM, app.TRN.TSUB,
        app.TRN.TTYPE);
    app.TRN.TREF = "REF";
    app.TRN.TPCNT = 0.0625;
    app.TRN.TQTY = 1.5;
    app.TRN.TAMT = 12.25;
    app.JOBTRANS.add();
  }
  group.commit();
}

}  // namespace bench
