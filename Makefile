BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench pictures clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/pelmora examples/demo/demo.pel

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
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
