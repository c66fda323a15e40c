// bench_run's baseline process: a static executable that does nothing.
int main() {
    return 0;
}
