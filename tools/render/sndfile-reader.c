/* Reads an audio file with libsndfile for mutant-run.py: prints "channels rate frames format"
   (format in hexadecimal) on standard output and writes every sample it reads as native float32
   to OUT. Exit 1 when libsndfile refuses the file or a read fails. */
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: sndfile-reader IN OUT\n");
        return 2;
    }

    SF_INFO info = { 0 };
    SNDFILE* file = sf_open (argv[1], SFM_READ, &info);
    if (file == NULL)
    {
        fprintf (stderr, "sf_open: %s\n", sf_strerror (NULL));
        return 1;
    }

    printf ("%d %d %lld 0x%08x\n", info.channels, info.samplerate, (long long) info.frames, (unsigned) info.format);
    fflush (stdout);

    FILE* out = fopen (argv[2], "wb");
    if (out == NULL || info.channels < 1)
    {
        fprintf (stderr, "cannot write %s or no channels\n", argv[2]);
        return 1;
    }

    enum { blockFrames = 4096 };
    float* block = malloc (sizeof (float) * blockFrames * (size_t) info.channels);
    if (block == NULL)
    {
        fprintf (stderr, "out of memory\n");
        return 1;
    }

    long long frames = 0;
    for (;;)
    {
        const sf_count_t got = sf_readf_float (file, block, blockFrames);
        if (got <= 0)
            break;
        fwrite (block, sizeof (float) * (size_t) info.channels, (size_t) got, out);
        frames += got;
    }

    /* A read that ends on an error, not at the end of the audio, is a refusal. */
    const int error = sf_error (file);
    if (error != SF_ERR_NO_ERROR)
    {
        fprintf (stderr, "sf_readf_float: %s (after %lld frames)\n", sf_error_number (error), frames);
        return 1;
    }

    free (block);
    fclose (out);
    sf_close (file);
    return 0;
}
