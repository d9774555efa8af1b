// Preloaded by bench/durability.sh: fdatasync and fsync that do nothing, so that the same tools show what
// their syncs cost.
extern "C" int fdatasync(int) { return 0; }
extern "C" int fsync(int) { return 0; }
