// Loaded with LD_PRELOAD into a program under test: a lookup of any name
// that ends in ".hang.test" never answers (it sleeps, ten minutes at most,
// then fails), as a resolver that does not answer holds it; any other name
// is looked up as usual.
#include <dlfcn.h>
#include <netdb.h>
#include <string.h>
#include <unistd.h>

using lookup_fn = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);

extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **res)
{
    static const char suffix[] = ".hang.test";
    const size_t n = node ? strlen(node) : 0;
    if (n >= sizeof suffix - 1 && strcmp(node + n - (sizeof suffix - 1), suffix) == 0) {
        for (int i = 0; i < 600; ++i)
            sleep(1);
        return EAI_AGAIN;
    }
    const lookup_fn next = reinterpret_cast<lookup_fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next ? next(node, service, hints, res) : EAI_FAIL;
}
