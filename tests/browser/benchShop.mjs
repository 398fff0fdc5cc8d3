// The generated shop the page benchmarks measure, the same in each of them.

/** A generated shop: names from a few lists, 20 entries each over the last year, fixed seed. */
export async function fillShop(tab, customers, entries) {
  await tab.evaluate(
    ({ customers, entries }) => {
      let seed = 42;
      const rnd = () => {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        return seed / 2147483648;
      };
      const first = [
        'Əli',
        'Nərmin',
        'Rəşad',
        'Günel',
        'Vaqif',
        'Leyla',
        'Orxan',
        'Aysel',
        'Tural',
        'Səbinə',
        'İlkin',
      ];
      const last = [
        'Hüseynov',
        'Qasımova',
        'Məmmədov',
        'Əliyeva',
        'Əsgərov',
        'Quliyeva',
        'Babayev',
        'Rəhimova',
      ];
      const pick = (list) => list[Math.floor(rnd() * list.length)];
      const day = (back) => {
        const d = new Date(Date.now() - back * 86_400_000);
        return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      };
      const list = [];
      for (let i = 0; i < customers; i++) {
        const txs = [];
        let debt = 0;
        for (let j = 0; j < entries; j++) {
          const borc = rnd() < 0.6;
          const amount = Math.round(rnd() * 10000) / 100;
          debt += borc ? amount : -amount;
          txs.push({
            id: i * entries + j + 1,
            type: borc ? 'borc' : 'odenis',
            amount,
            date: day(365 - j * 18),
            note: '',
          });
        }
        list.push({
          id: i + 1,
          name: `${pick(first)} ${pick(last)} ${i}`,
          phone: `050${String(1_000_000 + i)}`,
          limit: Math.round(rnd() * 500),
          debt: Math.round(debt * 100) / 100,
          transactions: txs,
        });
      }
      window.tarvela.S.customers = list;
    },
    { customers, entries },
  );
}
