/*
 * Holds the expected report output as text pictures that golden_diff compares with the printed
 * bytes. Each picture is one page of 66 LFs made of heading, rows, totals and empty lines, so a
 * row added to the body takes one off the count of empty lines; kGoldenQTY has 30 + 36. The job
 * cost pictures of J1 share one set of records, so a changed record can move figures in several of
 * them. A number too wide for its column prints as asterisks, but the totals still count its
 * value.
 */
#pragma once
// The expected printer bytes of the report fixtures, written out from the
// report layouts. Each line is the text up to an LF, shown with "|" for the
// LF and "^M" for each CR; "$" ends the bytes after the last LF; "(N empty
// lines)" stands for N lines that are a bare LF.

constexpr const char* kGoldenQTY = R"golden(
^M|
|
^MJob No. J1                                   JOB COST BY QUANTITIES                               1/05/26|
^MName    HARBOR BRIDGE       |
^MOwner   CITY OF PORTVILLE        |
^M                                     -------------- ACTUAL --------------    --------- ESTIMATED --------|
^MITM SUB T  DESCRIPTION        UN     QUANTITY     UNIT-COST    TOTAL-COST        UNIT-COST     TOTAL-COST|
^M=========================================================================================================|
^M^M  1|
^M^M      1 E  FORMS              SF        1.000       310.400        310.40          333.333         333.33|
^M^M      2 L  FORM LABOR         HR        1.000       355.000        355.00          333.333         333.33|
^M^M      3 M  TIES               EA        1.000         0.000          0.00          333.333         333.33|
^M^M      4 S  PUMP TRUCK         DY        2.000       750.000       1500.00            0.000           0.00|
^M^M           * * *  ITEM TOTALS                                     2165.40                          999.99|
|
^M^M  2|
^M^M      1 E  REBAR              LB        0.000         0.000          5.25-           2.500           0.00|
^M^M      2 L  IRONWORKER         HR        1.000-        0.005-         0.01            0.003           0.00|
^M^M           * * *  ITEM TOTALS                                        5.25-                           0.00|
|
^M^M  3|
^M^M      1 L  CLEANUP            HR        8.000        48.500        388.00           50.000         400.00|
^M^M           * * *  ITEM TOTALS                                      388.00                          400.00|
|
^M^M***|
^M^M      1 E  SPECIAL            LS        1.000     99999.999     100000.00    *************  1234567890.13|
^M^M           * * *  ITEM TOTALS                                   100000.00                   1234567890.13|
|
^M^M           * * *  JOB TOTALS                                    102548.16                   1234569290.12|
^M^M^M|
(36 empty lines)
^M^M$
)golden";

// With no rows there is no item heading or item total, and the job totals follow the heading at
// once. The page keeps its length: 10 LFs down to the line of three CRs, then 56 empty lines.
constexpr const char* kGoldenQTY0 = R"golden(
^M|
|
^MJob No. Q9                                   JOB COST BY QUANTITIES                               1/05/26|
^MName    EMPTY JOB           |
^MOwner   NOBODY                   |
^M                                     -------------- ACTUAL --------------    --------- ESTIMATED --------|
^MITM SUB T  DESCRIPTION        UN     QUANTITY     UNIT-COST    TOTAL-COST        UNIT-COST     TOTAL-COST|
^M=========================================================================================================|
^M^M           * * *  JOB TOTALS                                         0.00                            0.00|
^M^M^M|
(56 empty lines)
^M^M$
)golden";

// Only the E rows appear, so item 3, which has just an L row, gets no heading or total. The
// estimated total is the estimated unit cost times the actual quantity: REBAR has a quantity of
// 0.000 and gives 0.00. SPECIAL overflows the unit cost column, but the wider total column still
// shows its figure.
constexpr const char* kGoldenTYQ = R"golden(
^M|
|
^MJob No. J1                                    JOB COST BY  E  TYPES                              1/05/26|
^MName    HARBOR BRIDGE       |
|
^MITEM SUB T  DESCRIPTION         UN     QUANTITY     UNIT-COST    TOTAL-COST      UNIT-COST         TOTAL|
^M========================================================================================================|
^M^M   1|
^M^M       1 E  FORMS               SF        1.000       310.400        310.40         333.33        333.33|
^M^M            * * *  ITEM TOTAL                                        310.40                       333.33|
|
^M^M   2|
^M^M       1 E  REBAR               LB        0.000         0.000          5.25-          2.50          0.00|
^M^M            * * *  ITEM TOTAL                                          5.25-                        0.00|
|
^M^M ***|
^M^M       1 E  SPECIAL             LS        1.000     99999.999     100000.00   ************ 1234567890.13|
^M^M            * * *  ITEM TOTAL                                     100000.00                1234567890.13|
|
^M^M            * * *  JOB TOTAL                                      100305.15                1234568223.46|
|
^M^M^M|
(44 empty lines)
^M^M$
)golden";

// The estimate is the percentage times the estimated amount in kGoldenAMT: FORMS gives 0.750 x
// 1000.00 = 750.00. REBAR's percentage, 10.000, needs six columns and has five. Its estimate is
// negative, as kGoldenTPC shows, but this column has no place for a sign. The job total does
// subtract it: 2083.00 - 100.00 + 50.00 + 1234567890.13 = 1234569923.13.
constexpr const char* kGoldenPRC = R"golden(
^M|
|
^MJob No. J1                  JOB COSTS BY PERCENTAGES                   1/05/26|
^MName    HARBOR BRIDGE       |
^MOwner   CITY OF PORTVILLE        |
|
^MITEM  SUB  T  DESCRIPTION        UNIT   PERCENT     TOTAL-COST       ESTIMATED|
^M==============================================================================|
^M^M   1|
^M^M        1  E  FORMS               SF      0.750         310.40          750.00|
^M^M        2  L  FORM LABOR          HR      1.000         355.00         1000.00|
^M^M        3  M  TIES                EA      0.333           0.00          333.00|
^M^M        4  S  PUMP TRUCK          DY      0.000        1500.00            0.00|
^M^M              * * *  ITEM TOTALS                       2165.40         2083.00|
|
^M^M   2|
^M^M        1  E  REBAR               LB      *****           5.25-         100.00|
^M^M        2  L  IRONWORKER          HR      0.500           0.01            0.00|
^M^M              * * *  ITEM TOTALS                          5.25-         100.00|
|
^M^M   3|
^M^M        1  L  CLEANUP             HR      0.125         388.00           50.00|
^M^M              * * *  ITEM TOTALS                        388.00           50.00|
|
^M^M ***|
^M^M        1  E  SPECIAL             LS      1.000      100000.00    ************|
^M^M              * * *  ITEM TOTALS                     100000.00   1234567890.13|
|
^M^M              * * *  JOB TOTALS                      102548.16   1234569923.13|
^M^M^M|
(36 empty lines)
^M^M$
)golden";

// The estimates have a sign column after the digits, blank for a positive number, so the space
// before the LF is part of the expected bytes. The item total of SPECIAL overflows along with its
// row, and only the job total is wide enough: 750.00 - 100.00 + 1234567890.13 = 1234568540.13.
constexpr const char* kGoldenTPC = R"golden(
^M|
|
^MJob No. J1                  PERCENT COSTS BY  E  TYPE                  1/05/26|
^MName    HARBOR BRIDGE       |
|
^MITEM  SUB  T   DESCRIPTION        UNIT   PERCENT    TOTAL-COSTS      ESTIMATED|
^M==============================================================================|
^M^M   1|
^M^M        1  E   FORMS               SF      0.750         310.40         750.00 |
^M^M               * * *  ITEM TOTALS                        310.40         750.00 |
|
^M^M   2|
^M^M        1  E   REBAR               LB      *****           5.25-        100.00-|
^M^M               * * *  ITEM TOTALS                          5.25-        100.00-|
|
^M^M ***|
^M^M        1  E   SPECIAL             LS      1.000      100000.00   *************|
^M^M               * * *  ITEM TOTALS                     100000.00   *************|
|
^M^M               * * *  JOB TOTALS                      100305.15  1234568540.13 |
|
^M^M^M|
(44 empty lines)
^M^M$
)golden";

// Item 2 prints 5.25- and 0.01 but totals 5.25-: the second amount is 0.005, as the unit cost in
// kGoldenQTY shows, and -5.245 rounds to -5.25. The job total is not the sum of the item totals,
// which come to 102548.15, one cent less. REBAR's estimate is -10.00 with the sign hidden, and the
// estimated job total subtracts it.
constexpr const char* kGoldenAMT = R"golden(
^M|
|
^MJob No. J1                      JOB COST AMOUNTS                    1/05/26|
^MName    HARBOR BRIDGE       |
|
^MITEM  SUB  T   DESCRIPTION         UNIT      ACTUAL-COSTS         ESTIMATED|
^M===========================================================================|
^M^M   1|
^M^M        1  E   FORMS                SF             310.40           1000.00|
^M^M        2  L   FORM LABOR           HR             355.00           1000.00|
^M^M        3  M   TIES                 EA               0.00           1000.00|
^M^M        4  S   PUMP TRUCK           DY            1500.00           1200.00|
^M^M               * * *  ITEM TOTALS                 2165.40           4200.00|
|
^M^M   2|
^M^M        1  E   REBAR                LB               5.25-            10.00|
^M^M        2  L   IRONWORKER           HR               0.01              0.01|
^M^M               * * *  ITEM TOTALS                    5.25-            10.00|
|
^M^M   3|
^M^M        1  L   CLEANUP              HR             388.00            400.00|
^M^M               * * *  ITEM TOTALS                  388.00            400.00|
|
^M^M ***|
^M^M        1  E   SPECIAL              LS          100000.00      ************|
^M^M               * * *  ITEM TOTALS               100000.00     1234567890.13|
|
^M^M               * * *  JOB TOTALS                102548.16     1234572480.14|
^M^M^M|
(37 empty lines)
^M^M$
)golden";

// Each row repeats its item number, as there are no item headings or totals. The first row follows
// three CRs, the later ones two. The quantity is the divisor behind the estimated unit costs in
// kGoldenQTY: FORMS gives 1000.00 / 3.000 = 333.333, and PUMP TRUCK, with a quantity of 0.000,
// shows a unit cost of 0.000 there.
constexpr const char* kGoldenJCL = R"golden(
^M|
|
^MJob No. J1                      JOB COST LISTING                       1/05/26|
^MName    HARBOR BRIDGE       |
|
^MITEM  SUB  TYPE   DESCRIPTION         UNIT          QUANTITY            AMOUNT|
^M==============================================================================|
^M^M^M   1    1   E     FORMS                SF              3.000           1000.00|
^M^M   1    2   L     FORM LABOR           HR              3.000           1000.00|
^M^M   1    3   M     TIES                 EA              3.000           1000.00|
^M^M   1    4   S     PUMP TRUCK           DY              0.000           1200.00|
^M^M   2    1   E     REBAR                LB              4.000             10.00|
^M^M   2    2   L     IRONWORKER           HR              2.000              0.01|
^M^M   3    1   L     CLEANUP              HR              8.000            400.00|
^M^M ***    1   E     SPECIAL              LS              1.000      ************|
^M^M^M|
^M                  * * *  JOB TOTAL                               1234572480.14|
|
^M^M^M|
(47 empty lines)
^M^M$
)golden";

// Jobs come in order of job number. The owner is padded to 25 columns, so the spaces before the LF
// count. After the last row comes a line of five CRs, where kGoldenNAM0 has four.
constexpr const char* kGoldenNAM = R"golden(
^M|
|
^M                                JOB NAME LISTING                       1/05/26|
|
^M NO.        NAME                      OWNER|
^M =============================================================================|
^M^M^M A7         MILL ROAD CULVERT         R. ANDERSEN & SONS       |
^M^M J1         HARBOR BRIDGE             CITY OF PORTVILLE        |
^M^M Z10        SCHOOL ANNEX              COUNTY SCHOOL BOARD      |
^M^M^M^M^M|
(56 empty lines)
^M^M$
)golden";

// Nothing marks an empty file: the line of four CRs follows the heading directly. That makes 7
// LFs, and 59 empty lines fill the page.
constexpr const char* kGoldenNAM0 = R"golden(
^M|
|
^M                                JOB NAME LISTING                       1/05/26|
|
^M NO.        NAME                      OWNER|
^M =============================================================================|
^M^M^M^M|
(59 empty lines)
^M^M$
)golden";

// Only jobs with transactions get a group, so Z10 is absent although kGoldenNAM lists it from the
// same records. The sign follows the amount: A7 adds 120.75- and 40.10 to 80.65-, J1 comes to
// 727.90, and together they give 647.25.
constexpr const char* kGoldenTRN = R"golden(
^M|
|
^M                              TRANSACTIONS BY JOB                       1/05/26|
|
^MNO.    NAME|
^M       ITM SUB T  DESCRIPTION        UN REFERENCE   PCNT   QUANTITY      AMOUNT|
^M===============================================================================|
^M^MA7     MILL ROAD CULVERT   |
^M^M         1   1 E  PIPE               LF V-1001     0.500      3.000-     120.75-|
^M^M         1   1 E  PIPE               LF            0.000      1.000       40.10 |
^M^M                                                   * * *  TOTAL           80.65-|
|
^M^MJ1     HARBOR BRIDGE       |
^M^M         1   1 E  FORMS              SF V-1001     0.250     12.500      310.40 |
^M^M         1   2 L  FORM LABOR         HR V-1002     0.000      8.000      355.00 |
^M^M         2   1 E  REBAR              LB            0.000    100.000       62.50 |
^M^M                                                   * * *  TOTAL          727.90 |
|
^M^M                  * * *  TOTAL TRANSACTIONS                              647.25 |
|
^M^M^M|
(45 empty lines)
^M^M$
)golden";

// These are the five transactions of kGoldenTRN grouped by reference, so the grand total must
// again be 647.25. Rows without a reference form their own group, which comes first under a
// heading of blanks. Within a group J1 comes before A7, so rows are not in job number order.
// V-1001 gives 310.40 - 120.75 = 189.65.
constexpr const char* kGoldenREF = R"golden(
^M|
|
^M                           TRANSACTIONS BY REFERENCE                   1/05/26|
|
^MREFERENCE|
^M     NO.   ITEM  SUB  T  DESCRIPTION         UN   PCENT   QUANTITY      AMOUNT|
^M==============================================================================|
^M^M          |
^M^M     J1       2    1  E  REBAR               LB   0.000    100.000       62.50 |
^M^M     A7       1    1  E  PIPE                LF   0.000      1.000       40.10 |
^M^M                                                  * * *  TOTAL          102.60 |
|
^M^MV-1001    |
^M^M     J1       1    1  E  FORMS               SF   0.250     12.500      310.40 |
^M^M     A7       1    1  E  PIPE                LF   0.500      3.000-     120.75-|
^M^M                                                  * * *  TOTAL          189.65 |
|
^M^MV-1002    |
^M^M     J1       1    2  L  FORM LABOR          HR   0.000      8.000      355.00 |
^M^M                                                  * * *  TOTAL          355.00 |
|
^M^M                         * * *  TRANSACTION TOTALS                      647.25 |
|
^M^M^M|
(42 empty lines)
^M^M$
)golden";

// The grand total prints even without transactions, as 0.00 with a blank in the sign column, while
// job headings and job totals need at least one row.
constexpr const char* kGoldenTRN0 = R"golden(
^M|
|
^M                              TRANSACTIONS BY JOB                       1/05/26|
|
^MNO.    NAME|
^M       ITM SUB T  DESCRIPTION        UN REFERENCE   PCNT   QUANTITY      AMOUNT|
^M===============================================================================|
^M^M                  * * *  TOTAL TRANSACTIONS                                0.00 |
|
^M^M^M|
(56 empty lines)
^M^M$
)golden";
