BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench pictures clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# Everything: the program, its modules, the tests and the benchmarks.
build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Each command builds what it runs: the program and the modules it loads, the test programs,
# the benchmarks.
run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target pelmora
	$(BUILD_DIR)/pelmora examples/demo/demo.pel

test: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target pelmora_tests
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target pelmora_benches
	@for b in $(BUILD_DIR)/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; done

# The README's pictures of the demo, taken again by its screenshot tests.
DEMO_PICTURES = demo-order demo-products demo-chart

pictures: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target test_app
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ./test_app --gtest_filter='DemoAppTest.*'
	@mkdir -p docs
	@for p in $(DEMO_PICTURES); do cp $(BUILD_DIR)/screenshots/$$p.png docs/$$p.png || exit 1; done

clean:
	rm -rf $(BUILD_DIR)
