/* The floor of a small call: what a call cannot do without. Reads a DNA
 * project of one line per gene copy ("id count sequence" between
 * "SampleData={" and "}"), computes per sample the number of distinct
 * sequences K, of segregating sites S and the mean number of pairwise
 * differences pi, and appends one line to the table under an fcntl lock.
 *
 *   floor_call <project file> <table>
 *
 * Plain C and the C library only, no checks beyond what keeps it safe: the
 * benchmark compares a call of the program with this one. */
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kMaxCopies = 4096, kMaxSamples = 64 };

struct copy {
    const char* seq;
    int len;
    int count;
};

static struct copy copies[kMaxCopies];

static int differences(const struct copy* a, const struct copy* b) {
    int d = 0;
    for (int i = 0; i < a->len && i < b->len; ++i) d += a->seq[i] != b->seq[i];
    return d;
}

/* Appends K, S and pi of copies[0..n) to out. */
static int sample_stats(int n, char* out, size_t room) {
    long long pairs = 0, diffs = 0, genes = 0;
    int distinct = 0, segregating = 0;
    for (int i = 0; i < n; ++i) {
        int seen = 0;
        for (int j = 0; j < i && !seen; ++j) seen = differences(&copies[i], &copies[j]) == 0;
        distinct += !seen;
        genes += copies[i].count;
        pairs += (long long)copies[i].count * (copies[i].count - 1) / 2;
        for (int j = 0; j < i; ++j) {
            const long long p = (long long)copies[i].count * copies[j].count;
            pairs += p;
            diffs += p * differences(&copies[i], &copies[j]);
        }
    }
    for (int s = 0; n > 0 && s < copies[0].len; ++s) {
        int poly = 0;
        for (int i = 1; i < n && !poly; ++i)
            poly = s < copies[i].len && copies[i].seq[s] != copies[0].seq[s];
        segregating += poly;
    }
    (void)genes;
    return snprintf(out, room, "%d\t%d\t%g\t", distinct, segregating,
                    pairs > 0 ? (double)diffs / (double)pairs : 0.0);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: floor_call <project file> <table>\n");
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) return 1;
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    char* text = malloc((size_t)size + 1);
    if (!text || fread(text, 1, (size_t)size, in) != (size_t)size) return 1;
    fclose(in);
    text[size] = '\0';

    char line[4096];
    size_t used = 0;
    int n = 0, samples = 0, inside = 0;
    for (char* p = text; *p;) {
        char* end = strchr(p, '\n');
        if (end) *end = '\0';
        if (strstr(p, "SampleData={")) {
            inside = 1;
            n = 0;
        } else if (inside && strchr(p, '}')) {
            inside = 0;
            if (++samples <= kMaxSamples && used < sizeof line)
                used += (size_t)sample_stats(n, line + used, sizeof line - used);
        } else if (inside && n < kMaxCopies) {
            char* id = strtok(p, " \t\r");
            char* count = id ? strtok(NULL, " \t\r") : NULL;
            char* seq = count ? strtok(NULL, " \t\r") : NULL;
            if (seq) {
                copies[n].seq = seq;
                copies[n].len = (int)strlen(seq);
                copies[n].count = atoi(count);
                ++n;
            }
        }
        if (!end) break;
        p = end + 1;
    }
    if (used >= sizeof line) used = sizeof line - 1;
    line[used++] = '\n';

    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) return 1;
    struct flock l;
    memset(&l, 0, sizeof l);
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLKW, &l) != 0) return 1;
    const ssize_t w = write(fd, line, used);
    l.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &l);
    free(text);
    return close(fd) == 0 && w == (ssize_t)used ? 0 : 1;
}
