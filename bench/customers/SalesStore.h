#pragma once

#include <functional>

class BenchProgram;
class StoreDatabase;
class TDataModule1;

// Users, 50 products (P0..P49), registrations each with its own assigned ID, one upgrade on every tenth
// registration and 1,000 unused IDs of product P0, by raw inserts into an open store.
void fillSalesStore(StoreDatabase& db, int registrations, int users);

// Opens the program's store, fills it as above and prints how long that took; `more` adds, within the time, what
// one benchmark needs beyond the shared store.
void fillSalesProgram(BenchProgram& program, int registrations, int users,
                      const std::function<void(TDataModule1&)>& more = {});

// How large a sales benchmark runs, from a command line of [registrations] [users] [runs]; what is left out keeps
// its default.
struct SalesBenchSize
{
    int registrations = 1000000;
    int users = 200000;
    int runs = 3;
};
SalesBenchSize salesBenchSize(int argc, char** argv, int defaultRuns);
