// An empty program built as the benchmarks are: the floor for kvunpack's peak memory.

int main() {
    return 0;
}
