#pragma once

class StoreDatabase;

// Users, 50 products (P0..P49), registrations each with its own assigned ID, one upgrade on every tenth
// registration and 1,000 unused IDs of product P0, by raw inserts into an open store.
void fillSalesStore(StoreDatabase& db, int registrations, int users);
