// libntrplatform is assembled from its component archives; this unit only names the library.
namespace ntr {
const char *platformName() { return "ntrplatform"; }
} // namespace ntr
